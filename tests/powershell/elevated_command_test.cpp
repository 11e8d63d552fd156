// The elevated collector command as the real PowerShell reads it, over hostile folder names.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_reading.h"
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
    std::string out_dir;
    Args vector;
    std::string inner;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const auto& h : hostile_names()) {
        // The application folder holds the name, and separately the temporary folder does.
        const std::pair<std::string, std::string> paths[] = {
            {"C:\\Apps\\" + h.name + "\\collect-device-inventory.ps1",
             "C:\\Windows\\Temp\\inventory-collector-k2x9m4qd"},
            {"C:\\Program Files\\Inventory\\collect-device-inventory.ps1",
             "C:\\Users\\" + h.name + "\\AppData\\Local\\Temp\\inventory-collector-k2x9m4qd"},
        };
        const char* where[] = {"application folder", "temporary folder"};
        for (int i = 0; i < 2; ++i) {
            Case c;
            c.label = h.label + " in the " + where[i];
            c.collector = paths[i].first;
            c.out_dir = paths[i].second;
            c.inner = collection::inner_arguments(c.collector, c.out_dir);
            c.vector = collection::command_vector(collection::command_text(c.inner));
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
    const auto all = cases();
    std::string script = RECORDING_START_PROCESS;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Args& v = all[i].vector;
        ASSERT_EQ(v.size(), 4u) << all[i].label;
        EXPECT_EQ((Args{v[0], v[1], v[2]}), (Args{"powershell.exe", "-NoProfile", "-Command"}));
        script += "\n$env:INVENTORY_CASE = '" + std::to_string(i) + "'; $env:INVENTORY_CANARY = '" +
                  (scratch.path() / ("canary-" + std::to_string(i))).string() + "'\n";
        script += v[3];
        script += "\n";
    }

    const ProgramRun run = run_program(
        pwsh, {"-NoProfile", "-NonInteractive", "-Command", script}, scratch.path(),
        {"INVENTORY_RECORD=" + record.string(), "POWERSHELL_TELEMETRY_OPTOUT=1",
         "POWERSHELL_UPDATECHECK=Off"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const auto records = lines_of(slurp(record));
    std::size_t next = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        EXPECT_FALSE(fs::exists(scratch.path() / ("canary-" + std::to_string(i))))
            << c.label << ": a subexpression of the folder name ran";
        ASSERT_LT(next, records.size()) << c.label << ": Start-Process was not called";
        const json::Value r = json::parse(records[next++]);
        ASSERT_EQ(r.find("Case")->as_string(), std::to_string(i))
            << c.label << ": Start-Process was called for another case";
        EXPECT_EQ(r.find("FilePath")->as_string(), "powershell.exe") << c.label;
        EXPECT_EQ(r.find("Verb")->as_string(), "RunAs") << c.label;
        EXPECT_TRUE(r.find("Wait")->as_bool()) << c.label;
        EXPECT_EQ(r.find("WindowStyle")->as_string(), "Hidden") << c.label;
        EXPECT_EQ(strings_of(*r.find("ArgumentTypes")), (Args{"System.String"})) << c.label;
        EXPECT_EQ(strings_of(*r.find("ArgumentList")), (Args{c.inner})) << c.label;
        EXPECT_EQ(strings_of(*r.find("Rest")), Args{}) << c.label;
        // What the elevated powershell.exe receives, split by the Windows convention.
        const auto received = strings_of(*r.find("ArgumentList"));
        if (received.size() == 1) {
            EXPECT_EQ(standin::split_command_line(received[0]),
                      (Args{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", c.collector,
                            "-OutputDir", c.out_dir, "-NoUpload"}))
                << c.label;
        }
    }
    EXPECT_EQ(next, records.size()) << "Start-Process was called more often than once per case";
}

}  // namespace
}  // namespace inventory
