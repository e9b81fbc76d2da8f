// SPDX-License-Identifier: MIT
// tervane-rc IN.rc -o OUT.cpp [--symbol NAME]: compiles a resource script into a C++ source
// that defines the module's resource table. Exit 1, with "file:line: what" on stderr, on error.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rc/compiler.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "tervane-rc: %s\nusage: tervane-rc IN.rc -o OUT.cpp [--symbol NAME]\n", why);
    return 1;
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, symbol = "TervaneResources";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" || arg == "--symbol") {
            if (i + 1 >= argc) return Usage((arg + " needs a value").c_str());
            (arg == "-o" ? output : symbol) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (input.empty()) {
            input = arg;
        } else {
            return Usage("more than one input script");
        }
    }
    if (input.empty() || output.empty()) return Usage("an input script and -o OUT.cpp are required");
    if (!IsIdentifier(symbol)) return Usage(("'" + symbol + "' is not a C identifier").c_str());

    auto result = platform::rc::CompileScript(input);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    // Written aside and renamed, so a failed write never leaves a half source for the build.
    std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << platform::rc::CppSource(result.table, symbol, std::filesystem::path(input).filename().string());
        if (!out.flush()) {
            std::fprintf(stderr, "tervane-rc: cannot write '%s'\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "tervane-rc: cannot write '%s': %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}
