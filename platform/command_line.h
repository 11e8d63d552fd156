// Joining an argument vector into one Windows command line.
#pragma once

#include <string>
#include <vector>

namespace inventory {

// Joins the arguments with single spaces by the standard Windows quoting convention, so
// that the started program splits its command line back into the same arguments: an
// argument that is empty or holds a space or a tab is enclosed in double quotes; each
// double quote is written as \" with the backslashes before it doubled; backslashes at
// the end of an enclosed argument are doubled; everything else is copied unchanged.
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace inventory
