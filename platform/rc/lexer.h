// SPDX-License-Identifier: MIT
// Tokens of a resource script, after the preprocessor lines have been obeyed: #include of local
// files (system headers such as <windows.h> are accepted and skipped, the tool knows their
// constants itself), #define of object-like macros, #undef, #ifdef/#ifndef/#else/#endif, #pragma.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::rc {

struct Location {
    std::string file;  // the file's name, as errors show it
    int line = 0;
};

// A script error; the compiler reports it as "file:line: what".
struct ScriptError {
    Location where;
    std::string what;
};

enum class TokenKind { End, Number, String, Name, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;    // Name: the identifier; String: the decoded bytes; Punct: the character
    int64_t number = 0;  // Number: its value
    Location where;
};

class Lexer {
public:
    // Throws ScriptError when the file cannot be read.
    explicit Lexer(const std::filesystem::path& file);

    // Next token with macros expanded; End at the end of the outermost file.
    Token Next();
    const Token& Peek();

    [[noreturn]] static void Fail(const Location& where, std::string what);

private:
    struct Conditional {
        bool active;        // lines are being read
        bool parentActive;  // the enclosing region was being read
        bool seenElse;
        int line;
    };
    struct Source {
        std::string name;
        std::filesystem::path folder;
        std::string text;
        size_t pos = 0;
        int line = 1;
        bool lineStart = true;
        std::vector<Conditional> conditionals;
    };

    void Push(const std::filesystem::path& file, const Location* includedFrom);
    Token Scan();
    void Directive(Source& source);
    std::string DirectiveLine(Source& source);
    static void SkipSpaceAndComments(Source& source);
    static Token ScanToken(Source& source);
    static Token ScanNumber(Source& source);
    static Token ScanString(Source& source);
    static bool Active(const Source& source);

    std::vector<Source> sources_;
    std::map<std::string, std::vector<Token>> macros_;
    std::deque<Token> pending_;  // tokens of macro expansions, not yet handed out
    std::optional<Token> peeked_;
    Location last_;
};

}  // namespace platform::rc
