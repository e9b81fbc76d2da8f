// SPDX-License-Identifier: MIT
// The host's string type: an owned, zero-terminated 8-bit text.
#pragma once

class CStr {
public:
    CStr();
    CStr(const char* text);  // null reads as empty
    CStr(const CStr& other);
    CStr& operator=(const CStr& other);
    CStr& operator=(const char* text);
    ~CStr();
    // Exact, case-sensitive comparison of the texts.
    bool operator==(const CStr& other) const;
    bool operator!=(const CStr& other) const { return !(*this == other); }
    const char* data() const { return text_; }
    int Length() const;

private:
    char* text_;
};
