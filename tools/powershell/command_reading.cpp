// Reading a Start-Process command text and splitting Windows argument texts.
#include "command_reading.h"

#include <array>

namespace inventory::standin {
namespace {

// Byte length of the single-quote character at `pos`, or 0.
std::size_t quote_at(std::string_view text, std::size_t pos) {
    // Each entry is a UTF-8 sequence, so a match is 1 byte for the ASCII quote or 3 bytes for the
    // others. At the very end of the text, substr yields a short view, so every comparison fails
    // and 0 comes back.
    static constexpr std::array<std::string_view, 5> QUOTES = {"'", "\u2018", "\u2019",
                                                               "\u201A", "\u201B"};
    for (const auto q : QUOTES) {
        if (text.substr(pos, q.size()) == q) return q.size();
    }
    return 0;
}

// Only these four bytes separate words; any other white space stays inside a bare word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// quoted records where the word came from, so that a single-quoted 'Start-Process' does not pass
// as the expected bare word.
struct Token {
    std::string text;
    bool quoted = false;
};

// Bare words and single-quoted strings; enough for the one command the client sends.
std::optional<std::vector<Token>> tokenize(std::string_view command, std::string* problem) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (pos < command.size()) {
        if (is_blank(command[pos])) {
            ++pos;
            continue;
        }
        // Any of the five quote characters opens a string, and the closing quote need not be the
        // same character.
        if (const std::size_t q = quote_at(command, pos)) {
            pos += q;
            Token token{{}, true};
            for (;;) {
                if (pos >= command.size()) {
                    if (problem) *problem = "The string is missing the terminator: '.";
                    return std::nullopt;
                }
                // A quote followed directly by another quote is an escape that keeps the second
                // one. For example, 'it''s' gives it's, and a ’’ pair keeps one ’. A quote
                // followed by anything else closes the string.
                if (const std::size_t q1 = quote_at(command, pos)) {
                    const std::size_t q2 = quote_at(command, pos + q1);
                    if (q2 == 0) {
                        pos += q1;
                        break;
                    }
                    token.text.append(command.substr(pos + q1, q2));
                    pos += q1 + q2;
                    continue;
                }
                // Other multi-byte characters are copied byte by byte. UTF-8 continuation bytes
                // can never match a quote's first byte, so they cannot be taken for a quote.
                token.text += command[pos++];
            }
            tokens.push_back(std::move(token));
            continue;
        }
        Token token;
        // A bare word also ends right before a quote, so abc'def' becomes two tokens. The word
        // count check then rejects it.
        while (pos < command.size() && !is_blank(command[pos]) && quote_at(command, pos) == 0) {
            token.text += command[pos++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace

// Broken quoting fails inside tokenize, which has already filled `problem`; this function only
// adds word-count and word-order problems.
std::optional<std::string> argument_list_text(std::string_view command, std::string* problem) {
    auto tokens = tokenize(command, problem);
    if (!tokens) return std::nullopt;
    static const std::array<std::string_view, 8> EXPECTED = {
        "Start-Process", "powershell.exe", "-Verb", "RunAs", "-Wait", "-WindowStyle", "Hidden",
        "-ArgumentList"};
    // Nine tokens are required, eight bare words and the string. One extra trailing word gives "10
    // words where 9 belong."
    if (tokens->size() != EXPECTED.size() + 1) {
        if (problem) {
            *problem = "Unexpected command: " + std::to_string(tokens->size()) +
                       " words where " + std::to_string(EXPECTED.size() + 1) + " belong.";
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i < EXPECTED.size(); ++i) {
        const Token& t = (*tokens)[i];
        // The comparison is exact and case-sensitive, so -wait or runas is rejected.
        if (t.quoted || t.text != EXPECTED[i]) {
            if (problem) *problem = "Unexpected word '" + t.text + "' in the command.";
            return std::nullopt;
        }
    }
    if (!tokens->back().quoted) {
        if (problem) *problem = "The argument list is not a single-quoted string.";
        return std::nullopt;
    }
    // The text comes back with doubled quotes already collapsed, ready for split_command_line.
    return std::move(tokens->back().text);
}

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    // in_arg separates an empty quoted argument from plain white space. A lone "" yields one empty
    // argument; spaces alone yield none.
    bool in_arg = false;
    bool in_quotes = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Only space and tab split arguments, so a newline stays inside the current argument.
        if ((c == ' ' || c == '\t') && !in_quotes) {
            if (in_arg) args.push_back(std::move(current));
            current.clear();
            in_arg = false;
            ++i;
            continue;
        }
        in_arg = true;
        if (c == '\\') {
            // Every backslash in the run is counted first. For three backslashes before a quote,
            // n=3 gives one backslash and a literal quote. For two, n=2 gives one backslash, and
            // the quote is left at i so the next pass toggles quoting.
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                // Backslashes not followed by a quote stay as they are, so a\\b keeps both
                // backslashes.
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, "" gives a literal quote and quoting stays on, so "a""b" gives a"b.
            if (in_quotes && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            in_quotes = !in_quotes;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // The last argument has no trailing blank to end it, so it is pushed here.
    if (in_arg) args.push_back(std::move(current));
    return args;
}

std::vector<std::string> split_program_command_line(std::string_view line) {
    std::size_t i = 0;
    std::string program;
    // A quoted program name runs to the next quote with no escape handling. An unclosed quote
    // takes the rest of the line, and an empty line gives one empty program name.
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') program += line[i++];
        // Text right after the closing quote starts the first argument, so "a"b gives program a
        // and argument b.
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    std::vector<std::string> args{std::move(program)};
    // The rest is passed from the separator on; split_command_line skips the leading blanks.
    for (std::string& arg : split_command_line(line.substr(i))) args.push_back(std::move(arg));
    return args;
}

}  // namespace inventory::standin
