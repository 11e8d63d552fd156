// Runs the built client in a folder of its own and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `env` is a list of NAME=value assignments put before the command; `input` is opened as its
// standard input.
inline ProgramRun run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                              const std::filesystem::path& scratch,
                              const std::vector<std::string>& env = {},
                              const std::filesystem::path& input = "/dev/null") {
    std::string cmd = "cd " + shell_quote(scratch.string()) + " && env";
    for (const auto& e : env) cmd += " " + shell_quote(e);
    cmd += " " + shell_quote(exe.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    cmd += " <" + shell_quote(input.string()) + " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    ProgramRun run;
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}
