// SPDX-License-Identifier: MIT
// The names a resource script may use without defining them: what <windows.h> and
// <commctrl.h> give a stock resource compiler, for the styles, ids and classes dialogs use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::rc {

std::optional<int64_t> NumericConstant(const std::string& name);
std::optional<std::string> StringConstant(const std::string& name);

}  // namespace platform::rc
