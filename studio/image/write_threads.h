// SPDX-License-Identifier: MIT
// The two writers' halves of SetWriteThreads.
#pragma once

namespace studio {

void SetPngWriteThreads(int threads);
void SetExrWriteThreads(int threads);

}  // namespace studio
