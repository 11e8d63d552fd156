// How the stand-in reads its command text the way Windows PowerShell and Windows would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inventory::standin {

// The value of `-ArgumentList '...'` in a `Start-Process powershell.exe ...` command text,
// with the single-quoted string read as PowerShell reads it: any of ' U+2018 U+2019
// U+201A U+201B opens and closes it, and two of them in a row stand for the second.
// nullopt when the text is not exactly one such Start-Process command (for instance,
// when something follows the string); `problem` then says what was wrong.
std::optional<std::string> argument_list_text(std::string_view command, std::string* problem);

// Splits a Windows argument text by the Microsoft C runtime rules: white space separates
// arguments outside double quotes; 2n backslashes before a double quote give n and the
// quote opens or closes a quoted part; 2n+1 give n and a literal quote; "" inside a
// quoted part is a literal quote; other backslashes stand for themselves.
std::vector<std::string> split_command_line(std::string_view text);

// Splits a whole command line as a started program splits its own (CommandLineToArgvW):
// the program name is read apart, up to the next double quote when it starts with one
// (no escapes at all), else up to the first space or tab; the rest by split_command_line.
std::vector<std::string> split_program_command_line(std::string_view line);

}  // namespace inventory::standin
