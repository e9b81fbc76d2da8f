// SPDX-License-Identifier: MIT
// Texts from input files and from libraries' messages made safe to print: a scene's names, a
// parser's complaint, a catalogue line, an image's channel names may hold anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace studio {

// What a long value keeps, in bytes of the input, before the rest is counted instead.
inline constexpr size_t EscapedKeep = 160;

// text with every control character (C0, DEL, and C1 as UTF-8) and every byte that is not
// part of well-formed UTF-8 written as \xHH (lower-case hex), so that nothing reaches the
// terminal as a command; the rest, printable ASCII and well-formed UTF-8, stays as it is.
// Past `keep` input bytes (never inside a character) the text ends in
// "... (N more bytes)". keep = 0 keeps everything.
std::string Escaped(std::string_view text, size_t keep = EscapedKeep);

}  // namespace studio
