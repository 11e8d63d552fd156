// The elevated collector command as the real PowerShell reads it, over hostile folder names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_reading.h"
#include "common/error.h"
#include "common/json.h"
#include "pipeline/collect_steps.h"
#include "pwsh_support.h"
#include "run_program.h"
#include "test_folder.h"

namespace inventory {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A subexpression that creates a file: it would run only if a name ended the quoted text.
const std::string CANARY = "$(New-Item -ItemType File -Path $env:INVENTORY_CANARY)";

struct Hostile {
    std::string label;
    std::string name;
};

std::vector<Hostile> hostile_names() {
    std::vector<Hostile> names;
    for (const auto& [label, q] : {std::pair{"U+0027", "'"}, std::pair{"U+2018", "\u2018"},
                                   std::pair{"U+2019", "\u2019"}, std::pair{"U+201A", "\u201A"},
                                   std::pair{"U+201B", "\u201B"}}) {
        names.push_back({label, std::string("Ann") + q + CANARY + q + "s"});
        names.push_back({std::string(label) + " alone", std::string("Lab") + q + "s " + CANARY});
    }
    names.push_back({"subexpression", CANARY});
    names.push_back({"variable", "$env:USERNAME $env:INVENTORY_CANARY " + CANARY});
    names.push_back({"backtick", "a`" + CANARY + "`"});
    names.push_back({"semicolon", "a; New-Item -ItemType File -Path $env:INVENTORY_CANARY;"});
    names.push_back({"ampersand", "a & New-Item -ItemType File -Path $env:INVENTORY_CANARY"});
    names.push_back({"pipe", "a | New-Item -ItemType File -Path $env:INVENTORY_CANARY"});
    names.push_back({"hash", "a #" + CANARY});
    names.push_back({"block comment", "a <#" + CANARY + "#>"});
    names.push_back({"array", "@(" + CANARY + ")"});
    names.push_back({"Vietnamese", "Nguy\u1EC5n V\u0103n \u0110\u1EE9c " + CANARY});
    names.push_back({"spaces", "  two  spaces " + CANARY + " "});
    names.push_back({"trailing backslash", CANARY + "Tools\\"});
    return names;
}

struct Case {
    std::string label;
    std::string collector;
    std::string out_dir_prefix;  // the output folder is this followed by six random characters
    Args vector;                 // what the collection handed to the process runner
};

// The argument vector the collection hands to the process runner, recorded by a shell in
// place of powershell.exe: the collector lies in `app`, the temporary folder is `temp`.
Args recorded_vector(const fs::path& app, const fs::path& temp, const fs::path& record) {
    fs::create_directories(app);
    fs::create_directories(temp);
    const fs::path collector = app / "collect-device-inventory.ps1";
    std::ofstream(collector) << "# stands for the collector\n";
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    collection::CollectorRun run;
    run.collector = collector;
    run.program = {"/bin/sh", "-c", R"(printf '%s\0' "$@" > "$0")", record.string()};
    try {
        collection::collect_with(run, {});
    } catch (const Error&) {
        // No inventory was written: expected, only the vector matters here.
    }
    if (old_tmpdir != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");

    Args args;
    std::string bytes = slurp(record);
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        args.push_back(bytes.substr(start, end - start));
    }
    return args;
}

// Each hostile name as the folder of the collector, and separately as the temporary folder.
std::vector<Case> cases(const fs::path& root) {
    std::vector<Case> all;
    int n = 0;
    for (const auto& h : hostile_names()) {
        for (const bool in_app : {true, false}) {
            const fs::path base = root / ("case-" + std::to_string(n++));
            const fs::path app = base / (in_app ? h.name : std::string("app"));
            const fs::path temp = base / (in_app ? std::string("temp") : h.name);
            Case c;
            c.label = h.label + (in_app ? " in the application folder" : " in the temporary folder");
            c.collector = (app / "collect-device-inventory.ps1").string();
            c.out_dir_prefix = (temp / "inventory-collector-").string();
            c.vector = recorded_vector(app, temp, base / "argv");
            all.push_back(std::move(c));
        }
    }
    return all;
}

// Replaces Start-Process: records what it was given, one JSON line per call.
const char* const RECORDING_START_PROCESS = R"PS(
function Start-Process {
    [CmdletBinding()]
    param(
        [Parameter(Position = 0)] [object]$FilePath,
        [Parameter(Position = 1)] [object]$ArgumentList,
        [object]$Verb,
        [switch]$Wait,
        [object]$WindowStyle,
        [Parameter(ValueFromRemainingArguments = $true)] [object[]]$Rest = @()
    )
    $list = @($ArgumentList)
    $record = [ordered]@{
        Case          = $env:INVENTORY_CASE
        FilePath      = [string]$FilePath
        Verb          = [string]$Verb
        Wait          = $Wait.IsPresent
        WindowStyle   = [string]$WindowStyle
        ArgumentTypes = @($list | ForEach-Object { $_.GetType().FullName })
        ArgumentList  = @($list | ForEach-Object { [string]$_ })
        Rest          = @($Rest | ForEach-Object { [string]$_ })
    }
    Add-Content -LiteralPath $env:INVENTORY_RECORD -Encoding utf8 -Value (ConvertTo-Json -InputObject $record -Compress)
}
)PS";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> strings_of(const json::Value& v) {
    std::vector<std::string> out;
    for (const auto& e : v.as_array()) out.push_back(e.as_string());
    return out;
}

// Every case's -Command text, each on lines of its own after a line naming the case, is run
// by one pwsh: one process start instead of one per case keeps the test quick.
TEST(ElevatedCommand, RealPowerShellPassesHostileFolderNamesAsOneArgumentText) {
    const std::string pwsh = find_pwsh();
    if (pwsh.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << PWSH_MISSING << " (CI is set)";
        GTEST_SKIP() << PWSH_MISSING;
    }

    TestFolder scratch;
    const fs::path record = scratch.path() / "record.jsonl";
    const auto all = cases(scratch.path());
    std::string script = RECORDING_START_PROCESS;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Args& v = all[i].vector;
        ASSERT_EQ(v.size(), 2u + 1u) << all[i].label;
        EXPECT_EQ((Args{v[0], v[1]}), (Args{"-NoProfile", "-Command"})) << all[i].label;
        script += "\n$env:INVENTORY_CASE = '" + std::to_string(i) + "'; $env:INVENTORY_CANARY = '" +
                  (scratch.path() / ("canary-" + std::to_string(i))).string() + "'\n";
        script += v[2];
        script += "\n";
    }

    const ProgramRun run = run_program(
        pwsh, {"-NoProfile", "-NonInteractive", "-Command", script}, scratch.path(),
        {"INVENTORY_RECORD=" + record.string(), "POWERSHELL_TELEMETRY_OPTOUT=1",
         "POWERSHELL_UPDATECHECK=Off"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The calls of each case, found by the case's name that the recording carries.
    const auto records = lines_of(slurp(record));
    EXPECT_EQ(records.size(), all.size()) << "Start-Process was not called exactly once per case";
    std::map<std::string, std::vector<json::Value>> calls;
    for (const auto& line : records) {
        json::Value r = json::parse(line);
        calls[r.find("Case")->as_string()].push_back(std::move(r));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        EXPECT_FALSE(fs::exists(scratch.path() / ("canary-" + std::to_string(i))))
            << c.label << ": a subexpression of the folder name ran";
        const auto& made = calls[std::to_string(i)];
        if (made.size() != 1) {
            ADD_FAILURE() << c.label << ": Start-Process was called " << made.size() << " times";
            continue;
        }
        const json::Value& r = made.front();
        EXPECT_EQ(r.find("FilePath")->as_string(), "powershell.exe") << c.label;
        EXPECT_EQ(r.find("Verb")->as_string(), "RunAs") << c.label;
        EXPECT_TRUE(r.find("Wait")->as_bool()) << c.label;
        EXPECT_EQ(r.find("WindowStyle")->as_string(), "Hidden") << c.label;
        EXPECT_EQ(strings_of(*r.find("ArgumentTypes")), (Args{"System.String"})) << c.label;
        EXPECT_EQ(strings_of(*r.find("Rest")), Args{}) << c.label;
        const auto received = strings_of(*r.find("ArgumentList"));
        const std::size_t at = received.size() == 1 ? received[0].find(c.out_dir_prefix) : std::string::npos;
        if (at == std::string::npos) {
            ADD_FAILURE() << c.label << ": the argument list is not one text naming the output folder";
            continue;
        }

        // Exactly the inner argument text, around the output folder the collection made.
        const std::string out_dir = received[0].substr(at, c.out_dir_prefix.size() + 6);
        EXPECT_EQ(received[0], "-NoProfile -ExecutionPolicy Bypass -File \"" + c.collector +
                                   "\" -OutputDir \"" + out_dir + "\" -NoUpload")
            << c.label;
        // What the elevated powershell.exe then gets, split by the Windows convention.
        EXPECT_EQ(standin::split_command_line(received[0]),
                  (Args{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", c.collector,
                        "-OutputDir", out_dir, "-NoUpload"}))
            << c.label;
    }
}

}  // namespace
}  // namespace inventory
