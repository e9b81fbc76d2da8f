// SPDX-License-Identifier: MIT
// The names users give the compression choices, and the writers' threads.
#include "studio/image/image_io.h"
#include "studio/image/write_threads.h"

namespace studio {

bool ParseCompression(const std::string& text, Compression& out) {
    if (text == "fast") {
        out = Compression::Fast;
    } else if (text == "default") {
        out = Compression::Default;
    } else if (text == "small") {
        out = Compression::Small;
    } else {
        return false;
    }
    return true;
}

void SetWriteThreads(int threads) {
    SetPngWriteThreads(threads);
    SetExrWriteThreads(threads);
}

}  // namespace studio
