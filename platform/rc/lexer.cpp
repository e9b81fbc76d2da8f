// SPDX-License-Identifier: MIT
#include "platform/rc/lexer.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::rc {

namespace {

// Counts the files open at once, the outermost script included, so a file that includes itself
// ends in an error instead of using up memory.
constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansions = 256;  // a longer chain without a plain token means a macro names itself
constexpr const char* kPunctuation = ",|(){}+-~&";

// The casts matter because char may be signed, and the <cctype> functions are undefined for
// negative values other than EOF.
bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

void Lexer::Fail(const Location& where, std::string what) { throw ScriptError{where, std::move(what)}; }

// RC_INVOKED is predefined as 1, so headers shared with C++ can test it with #ifdef. Opening the
// file reads it whole, but no token is scanned until the first Next or Peek.
Lexer::Lexer(const std::filesystem::path& file) {
    macros_["RC_INVOKED"] = {Token{TokenKind::Number, "1", 1, {}}};
    Push(file, nullptr);
}

void Lexer::Push(const std::filesystem::path& file, const Location* includedFrom) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::string what = "cannot open '" + file.string() + "': " + std::strerror(errno);
        if (includedFrom) Fail(*includedFrom, what);
        Fail({file.filename().string(), 0}, what);
    }
    // includedFrom cannot be null here: the constructor pushes onto an empty stack, which is below
    // the limit.
    if (static_cast<int>(sources_.size()) >= kMaxIncludeDepth) Fail(*includedFrom, "#include nested too deeply");
    std::ostringstream text;
    text << in.rdbuf();
    Source source;
    source.name = file.filename().string();
    // Nested includes are resolved against the folder of the file that contains them, not that of
    // the outermost script.
    source.folder = file.parent_path();
    source.text = text.str();
    sources_.push_back(std::move(source));
}

// The innermost conditional is enough to ask, because each one is active only if its parent was.
// The stack belongs to one file; an included file starts with an empty one and is active, since
// #include is obeyed only in active text.
bool Lexer::Active(const Source& source) { return source.conditionals.empty() || source.conditionals.back().active; }

// The reference stays good until the following Next, which moves the token out.
const Token& Lexer::Peek() {
    if (!peeked_) peeked_ = Next();
    return *peeked_;
}

Token Lexer::Next() {
    // A peeked token came from Next and is already expanded, so it is handed out without another
    // macro lookup.
    if (peeked_) {
        Token token = std::move(*peeked_);
        peeked_.reset();
        return token;
    }
    // Expansion repeats until a token comes up that is not a macro name. The count starts afresh
    // on each call, so it limits one chain and not the script as a whole.
    for (int expansions = 0;;) {
        Token token;
        if (!pending_.empty()) {
            token = std::move(pending_.front());
            pending_.pop_front();
        } else {
            token = Scan();
        }
        auto macro = token.kind == TokenKind::Name ? macros_.find(token.text) : macros_.end();
        if (macro == macros_.end()) return token;
        if (++expansions > kMaxExpansions) Fail(token.where, "macro '" + token.text + "' expands without end");
        // Pushing to the front in reverse keeps the body in order and ahead of what was already
        // pending. With A defined as B | C, pending_ becomes B, |, C, and B is then looked up in
        // its turn. An empty body pushes nothing, so the name simply vanishes.
        for (auto it = macro->second.rbegin(); it != macro->second.rend(); ++it) {
            Token copy = *it;
            copy.where = token.where;  // errors point at the use, which is what the author can fix
            pending_.push_front(std::move(copy));
        }
    }
}

// Leaves lineStart alone except at a newline outside comments, so a # that follows only blanks or
// a comment on its line still begins a directive.
void Lexer::SkipSpaceAndComments(Source& s) {
    const std::string& t = s.text;
    while (s.pos < t.size()) {
        char c = t[s.pos];
        if (c == '\n') {
            ++s.line;
            ++s.pos;
            s.lineStart = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++s.pos;
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '/') {
            while (s.pos < t.size() && t[s.pos] != '\n') ++s.pos;
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '*') {
            int startLine = s.line;
            s.pos += 2;
            while (s.pos + 1 < t.size() && !(t[s.pos] == '*' && t[s.pos + 1] == '/')) {
                // Newlines inside a comment count for error positions but do not set lineStart: a
                // # after a comment that began behind a token is not a directive.
                if (t[s.pos] == '\n') ++s.line;
                ++s.pos;
            }
            if (s.pos + 1 >= t.size()) Fail({s.name, startLine}, "unterminated comment");
            s.pos += 2;
        } else {
            return;
        }
    }
}

Token Lexer::Scan() {
    for (;;) {
        // At the end the stack stays empty, so further calls keep returning End, placed at the
        // last token seen.
        if (sources_.empty()) return Token{TokenKind::End, "", 0, last_};
        // Fetched anew on every pass, because a directive may push a file and reallocate the
        // vector, and the end of a file pops it.
        Source& s = sources_.back();
        if (Active(s)) {
            SkipSpaceAndComments(s);
        } else {
            while (s.pos < s.text.size() && (s.text[s.pos] == ' ' || s.text[s.pos] == '\t')) ++s.pos;
        }
        if (s.pos >= s.text.size()) {
            // Conditionals must close in the file that opened them; the error points at the
            // opening line.
            if (!s.conditionals.empty()) Fail({s.name, s.conditionals.back().line}, "#ifdef without #endif");
            if (last_.line == 0) last_ = {s.name, s.line};  // a file with no tokens at all
            sources_.pop_back();
            continue;
        }
        if (s.text[s.pos] == '#' && s.lineStart) {
            Directive(s);
            continue;
        }
        if (!Active(s)) {
            while (s.pos < s.text.size() && s.text[s.pos] != '\n') ++s.pos;
            continue;
        }
        s.lineStart = false;
        Token token = ScanToken(s);
        last_ = token.where;
        return token;
    }
}

// Expects s.pos to be on a character that is neither blank nor past the end. Directive uses it
// too, on a temporary Source holding just the directive's line.
Token Lexer::ScanToken(Source& s) {
    const std::string& t = s.text;
    char c = t[s.pos];
    Location where{s.name, s.line};
    if (std::isdigit(static_cast<unsigned char>(c))) return ScanNumber(s);
    // Must come before the name test, since L is also a valid start of a name. An L not directly
    // followed by a quote is read as a name.
    if (c == '"' || (c == 'L' && s.pos + 1 < t.size() && t[s.pos + 1] == '"')) return ScanString(s);
    if (NameStart(c)) {
        size_t start = s.pos;
        while (s.pos < t.size() && NameChar(t[s.pos])) ++s.pos;
        return Token{TokenKind::Name, t.substr(start, s.pos - start), 0, where};
    }
    if (std::strchr(kPunctuation, c)) {
        ++s.pos;
        return Token{TokenKind::Punct, std::string(1, c), 0, where};
    }
    if (std::isprint(static_cast<unsigned char>(c))) Fail(where, std::string("unexpected character '") + c + "'");
    Fail(where, "unexpected byte " + std::to_string(static_cast<unsigned char>(c)));
}

// Reads decimal or 0x hex with optional L and U suffixes. A leading zero does not mean octal: 010
// is ten. The sign is not part of the number, so -1 comes out as Punct and Number.
Token Lexer::ScanNumber(Source& s) {
    const std::string& t = s.text;
    Location where{s.name, s.line};
    size_t start = s.pos;
    int base = 10;
    if (t[s.pos] == '0' && s.pos + 1 < t.size() && (t[s.pos + 1] == 'x' || t[s.pos + 1] == 'X')) {
        base = 16;
        s.pos += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (s.pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[s.pos]))) {
        char d = t[s.pos];
        if (base == 10 && !std::isdigit(static_cast<unsigned char>(d))) break;
        value = value * base + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
        // Checked after each digit, so the 64-bit value cannot wrap first. 4294967295 passes and
        // 4294967296 fails.
        if (value > 0xFFFFFFFFull) Fail(where, "number too large for 32 bits");
        ++s.pos;
        ++digits;
    }
    while (s.pos < t.size() && std::strchr("LlUu", t[s.pos])) ++s.pos;
    // Catches 0x with no digits, and names stuck to a number: 12AB stops at A and is reported
    // whole.
    if (digits == 0 || (s.pos < t.size() && NameChar(t[s.pos]))) {
        size_t end = s.pos;
        while (end < t.size() && NameChar(t[end])) ++end;
        Fail(where, "malformed number '" + t.substr(start, end - start) + "'");
    }
    return Token{TokenKind::Number, t.substr(start, s.pos - start), static_cast<int64_t>(value), where};
}

// Decodes a string into raw bytes; an L prefix is accepted and makes no difference to them. A
// string has to end on the line it starts on.
Token Lexer::ScanString(Source& s) {
    const std::string& t = s.text;
    Location where{s.name, s.line};
    if (t[s.pos] == 'L') ++s.pos;
    ++s.pos;
    std::string text;
    for (;;) {
        if (s.pos >= t.size() || t[s.pos] == '\n') Fail(where, "unterminated string");
        char c = t[s.pos++];
        if (c == '"') {
            if (s.pos < t.size() && t[s.pos] == '"') {  // "" stands for one quote
                text += '"';
                ++s.pos;
                continue;
            }
            return Token{TokenKind::String, std::move(text), 0, where};
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (s.pos >= t.size() || t[s.pos] == '\n') Fail(where, "unterminated string");
        char e = t[s.pos++];
        switch (e) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case 'a':
            text += '\a';
            break;
        case '\\':
            text += '\\';
            break;
        case '"':
            text += '"';
            break;
        case 'x': {
            int value = 0, digits = 0;
            // At most two hex digits are taken, so \x414 is the byte 0x41 followed by the
            // character 4.
            while (digits < 2 && s.pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[s.pos]))) {
                char d = t[s.pos++];
                value =
                    value * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
                ++digits;
            }
            if (digits == 0) Fail({s.name, s.line}, "\\x without hex digits in string");
            text += static_cast<char>(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                // Takes up to three octal digits, the first being e: \101 gives 65. Three digits
                // can reach 511, so only the low byte is kept, and \777 gives 255.
                for (int digits = 1; digits < 3 && s.pos < t.size() && t[s.pos] >= '0' && t[s.pos] <= '7'; ++digits)
                    value = value * 8 + (t[s.pos++] - '0');
                text += static_cast<char>(value & 0xFF);
                break;
            }
            Fail({s.name, s.line}, std::string("unknown escape '\\") + e + "' in string");
        }
    }
}

// The directive's logical line from just after '#', with continuations joined and comments
// removed; leaves the source at the start of the next line.
std::string Lexer::DirectiveLine(Source& s) {
    const std::string& t = s.text;
    std::string line;
    ++s.pos;
    while (s.pos < t.size() && t[s.pos] != '\n') {
        char c = t[s.pos];
        if (c == '\\' && s.pos + 1 < t.size() && (t[s.pos + 1] == '\n' || t[s.pos + 1] == '\r')) {
            // Steps over the backslash and the line ending: three characters for CR LF, two for a
            // lone CR or LF.
            s.pos += t[s.pos + 1] == '\r' && s.pos + 2 < t.size() && t[s.pos + 2] == '\n' ? 3 : 2;
            ++s.line;
            line += ' ';
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '/') {
            while (s.pos < t.size() && t[s.pos] != '\n') ++s.pos;
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '*') {
            int startLine = s.line;
            s.pos += 2;
            while (s.pos + 1 < t.size() && !(t[s.pos] == '*' && t[s.pos + 1] == '/')) {
                if (t[s.pos] == '\n') ++s.line;
                ++s.pos;
            }
            if (s.pos + 1 >= t.size()) Fail({s.name, startLine}, "unterminated comment");
            s.pos += 2;
            line += ' ';
        } else if (c == '"') {
            size_t end = s.pos + 1;
            while (end < t.size() && t[end] != '"' && t[end] != '\n') end += t[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, t.size());
            line += t.substr(s.pos, end - s.pos);
            s.pos = end;
        } else {
            line += c;
            ++s.pos;
        }
    }
    if (s.pos < t.size()) {
        ++s.pos;
        ++s.line;
    }
    s.lineStart = true;
    return line;
}

// Obeys one directive. Conditionals are handled first, even in skipped text, so that nesting stays
// balanced; the others take effect only in active text.
void Lexer::Directive(Source& s) {
    Location where{s.name, s.line};
    Source body;
    body.name = s.name;
    body.line = s.line;
    // Moves s past the directive before anything is acted on, so after an #include the includer
    // resumes on the following line. Tokens scanned from body are raw, with no macros expanded.
    body.text = DirectiveLine(s);
    auto next = [&]() -> std::optional<Token> {
        SkipSpaceAndComments(body);
        if (body.pos >= body.text.size()) return std::nullopt;
        return ScanToken(body);
    };
    // The remaining text, trimmed at the end, which also drops the CR of a CR LF line.
    auto rest = [&]() {
        SkipSpaceAndComments(body);
        std::string r = body.text.substr(body.pos);
        while (!r.empty() && std::isspace(static_cast<unsigned char>(r.back()))) r.pop_back();
        return r;
    };

    SkipSpaceAndComments(body);
    if (body.pos >= body.text.size()) return;  // a lone '#' does nothing
    if (!NameStart(body.text[body.pos])) Fail(where, "malformed directive");
    std::string name = ScanToken(body).text;

    if (name == "ifdef" || name == "ifndef") {
        auto macro = next();
        if (!macro || macro->kind != TokenKind::Name) Fail(where, "#" + name + " needs a macro name");
        bool defined = macros_.count(macro->text) != 0;
        bool parent = Active(s);
        s.conditionals.push_back({parent && (name == "ifdef" ? defined : !defined), parent, false, where.line});
        return;
    }
    if (name == "else") {
        if (s.conditionals.empty() || s.conditionals.back().seenElse) Fail(where, "#else without #ifdef");
        auto& c = s.conditionals.back();
        // Inside a skipped region parentActive is false, so #else cannot switch reading on there.
        // Otherwise it flips the state of the first branch.
        c.active = c.parentActive && !c.active;
        c.seenElse = true;
        return;
    }
    if (name == "endif") {
        if (s.conditionals.empty()) Fail(where, "#endif without #ifdef");
        s.conditionals.pop_back();
        return;
    }
    if (name == "if" || name == "elif") {
        if (!Active(s) && name == "if") {  // nested in a skipped region: only its extent matters
            s.conditionals.push_back({false, false, false, where.line});
            return;
        }
        Fail(where, "#" + name + " is not supported; use #ifdef or #ifndef");
    }
    if (!Active(s)) return;

    if (name == "include") {
        std::string target = rest();
        if (target.size() >= 2 && target.front() == '<' && target.back() == '>') {
            // A system header: its constants are known already, except IDC_STATIC, which only
            // the resource headers define (not <windows.h>).
            std::string header = target.substr(1, target.size() - 2);
            for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (header == "winres.h" || header == "afxres.h") {
                // Stored as a single Number token of -1, whereas a script's own #define of -1
                // would store two tokens. It replaces any earlier definition.
                Token minusOne{TokenKind::Number, "-1", -1, where};
                macros_["IDC_STATIC"] = {minusOne};
            }
            return;
        }
        if (target.size() < 2 || target.front() != '"' || target.back() != '"')
            Fail(where, "#include needs \"file\" or <file>");
        // Pushing invalidates `s`; nothing below uses it.
        Push(s.folder / target.substr(1, target.size() - 2), &where);
        return;
    }
    if (name == "define") {
        auto macro = next();
        if (!macro || macro->kind != TokenKind::Name) Fail(where, "#define needs a macro name");
        // Only a parenthesis touching the name marks a macro with arguments; #define A (1) has a
        // space and is an ordinary value.
        if (body.pos < body.text.size() && body.text[body.pos] == '(')
            Fail(where, "macro '" + macro->text + "' takes arguments; only plain #define NAME value is supported");
        std::vector<Token> value;
        while (auto token = next()) value.push_back(*token);
        // The body is stored unexpanded, so names in it are resolved at each use and may be
        // defined later. Defining a name again replaces the old body without an error.
        macros_[macro->text] = std::move(value);
        return;
    }
    if (name == "undef") {
        auto macro = next();
        if (!macro || macro->kind != TokenKind::Name) Fail(where, "#undef needs a macro name");
        macros_.erase(macro->text);
        return;
    }
    if (name == "pragma") return;
    if (name == "error") Fail(where, "#error " + rest());
    Fail(where, "unknown directive #" + name);
}

}  // namespace platform::rc
