// SPDX-License-Identifier: MIT
// The host string: always owns a zero-terminated copy, so data() is never null.
#include "host/cstr.h"

#include <cstring>

namespace {

char* CopyText(const char* text) {
    if (text == nullptr) text = "";
    const std::size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

CStr::CStr() : text_(CopyText("")) {}

CStr::CStr(const char* text) : text_(CopyText(text)) {}

CStr::CStr(const CStr& other) : text_(CopyText(other.text_)) {}

CStr& CStr::operator=(const CStr& other) {
    if (this != &other) *this = other.text_;
    return *this;
}

CStr& CStr::operator=(const char* text) {
    // Copy first: text may point into our own buffer.
    char* copy = CopyText(text);
    delete[] text_;
    text_ = copy;
    return *this;
}

CStr::~CStr() { delete[] text_; }

bool CStr::operator==(const CStr& other) const { return std::strcmp(text_, other.text_) == 0; }

int CStr::Length() const { return static_cast<int>(std::strlen(text_)); }
