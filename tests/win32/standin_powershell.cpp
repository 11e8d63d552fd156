// powershell.exe stand-in for the Windows tests: records how it was started, plays the collector.
//
// First, when INVENTORY_STANDIN_RECORD names a file, it writes there a JSON record of how
// it was started: "command_line" (GetCommandLineW), "argv" (that line split by
// CommandLineToArgvW), "arguments" (platform::command_line_arguments), "pid",
// "console_window", "executable" and "working_folder". Then, by its first argument:
//   -NoProfile -Command TEXT  reads its standard input to the end, as powershell.exe does
//                             for -Command (the record gains "input_bytes"), then reads TEXT
//                             as PowerShell would read the client's Start-Process command,
//                             splits the inner argument text by Windows' rules, and writes
//                             "<COMPUTER>-INVENTORY.JSON" into -OutputDir (the record gains
//                             "output_dir"); a missing -File fails with exit status 1
//   --read-input              only reads its standard input to the end, as above
//   --sleep-ms N              sleeps N milliseconds
//   --spawn-sleeper           starts a copy of itself that sleeps with the same output
//                             pipes (the record gains "grandchild"), then sleeps
//   --flood N                 writes N bytes to standard error, then N to standard output
//   --fail                    CR LF lines on standard error, a CR-ended word on standard output,
//                             exit status 3
//   --echo TEXT               writes TEXT through platform::write_stdout
//   --oem TEXT                writes TEXT in the OEM code page to standard error, as Windows
//                             PowerShell writes its redirected error output, exit status 1
//   anything else             only the record
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_reading.h"
#include "win32_test_support.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace {

using namespace inventory;
using namespace inventory::wintest;

std::vector<std::string> split_command_line(const std::wstring& line) {
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(::CommandLineToArgvW(line.c_str(), &count),
                                                         &::LocalFree);
    std::vector<std::string> out;
    for (int i = 0; args && i < count; ++i) out.push_back(from_wide(args.get()[i]));
    return out;
}

json::Value text_array(const std::vector<std::string>& items) {
    json::Array array;
    for (const auto& s : items) array.emplace_back(s);
    return json::Value(std::move(array));
}

class Record {
public:
    Record() {
        if (auto where = platform::get_env(RECORD_VARIABLE)) path_ = u8path(*where);
        const wchar_t* line = ::GetCommandLineW();
        value_.set("command_line", from_wide(line));
        value_.set("argv", text_array(split_command_line(line)));
        value_.set("arguments", text_array(platform::command_line_arguments(0, nullptr)));
        value_.set("pid", json::Value::integer(::GetCurrentProcessId()));
        value_.set("console_window", ::GetConsoleWindow() != nullptr);
        value_.set("executable", platform::path_text(platform::executable_path()));
        wchar_t folder[MAX_PATH];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
        value_.set("working_folder", from_wide(std::wstring_view(folder, length < MAX_PATH ? length : 0)));
        save();
    }
    void set(std::string name, json::Value v) {
        value_.set(std::move(name), std::move(v));
        save();
    }

private:
    // Replaced in one step, so that a reader never sees half a record.
    void save() const {
        if (path_.empty()) return;
        fs::path partial = path_;
        partial += L".partial";
        write_bytes(partial, record_text(value_));
        ::MoveFileExW(partial.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    fs::path path_;
    json::Value value_ = json::Value(json::Object{});
};

void write_handle(DWORD which, const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

// Reads standard input until it ends; a child handed an open pipe would wait here.
void read_input(Record& record) {
    char buffer[4096];
    std::int64_t total = 0;
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        total += got;
    }
    record.set("input_bytes", json::Value::integer(total));
}

std::string oem_bytes(const std::string& text) {
    const std::wstring wide = to_wide(text);
    const int size = ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                          size, nullptr, nullptr);
    return bytes;
}

int fail(const std::string& message) {
    write_handle(STD_ERROR_HANDLE, message + "\r\n");
    return 1;
}

std::wstring computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &size) ? std::wstring(name, size) : L"PC";
}

// The collector's side of the contract, as the elevated PowerShell would run it.
int collect(const std::string& command, Record& record) {
    std::string problem;
    const auto inner = standin::argument_list_text(command, &problem);
    if (!inner) return fail("Start-Process: " + problem);
    // A leading program name, because the first element is split by other rules.
    const auto args = split_command_line(L"powershell.exe " + to_wide(*inner));
    std::string file, output_dir;
    bool no_profile = false, bypass = false, no_upload = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "-NoProfile") no_profile = true;
        else if (args[i] == "-NoUpload") no_upload = true;
        else if (args[i] == "-ExecutionPolicy" && has_value) bypass = args[++i] == "Bypass";
        else if (args[i] == "-File" && has_value) file = args[++i];
        else if (args[i] == "-OutputDir" && has_value) output_dir = args[++i];
        else return fail("unexpected argument: " + args[i]);
    }
    if (!no_profile || !bypass || !no_upload) return fail("incomplete inner argument text");
    if (!platform::exists(u8path(file))) return fail("The file " + file + " does not exist.");
    record.set("output_dir", output_dir);
    const std::string host = from_wide(computer_name());
    json::Object document;
    document.push_back({"Host", host});
    document.push_back({"CollectedAt", "2024-05-06T07:08:09"});
    document.push_back({"Collector", file});
    write_bytes(u8path(output_dir) / u8path(host + "-INVENTORY.JSON"),
                json::write_compact(json::Value(std::move(document))));
    return 0;
}

int spawn_sleeper(Record& record) {
    std::wstring line = L"powershell.exe --sleep-ms 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // The record is this process's alone.
    ::SetEnvironmentVariableW(to_wide(RECORD_VARIABLE).c_str(), nullptr);
    const std::wstring self = platform::executable_path().native();
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return fail("cannot start the sleeper");
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    record.set("grandchild", json::Value::integer(info.dwProcessId));
    ::Sleep(60000);
    return 0;
}

}  // namespace

int main() {
    try {
        Record record;
        const auto args = platform::command_line_arguments(0, nullptr);
        const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
        if (arg(0) == "-NoProfile" && arg(1) == "-Command" && args.size() == 3) {
            read_input(record);
            return collect(args[2], record);
        }
        if (arg(0) == "--read-input") {
            read_input(record);
            return 0;
        }
        if (arg(0) == "--oem") {
            write_handle(STD_ERROR_HANDLE, oem_bytes(arg(1)) + "\r\n");
            return 1;
        }
        if (arg(0) == "--sleep-ms") {
            ::Sleep(static_cast<DWORD>(std::stoul(arg(1))));
            return 0;
        }
        if (arg(0) == "--spawn-sleeper") return spawn_sleeper(record);
        if (arg(0) == "--flood") {
            const std::size_t n = std::stoul(arg(1));
            write_handle(STD_ERROR_HANDLE, std::string(n, 'e'));
            write_handle(STD_OUTPUT_HANDLE, std::string(n, 'o'));
            return 0;
        }
        if (arg(0) == "--fail") {
            write_handle(STD_ERROR_HANDLE, "line one\r\nline two\r\n");
            write_handle(STD_OUTPUT_HANDLE, "one word\r");
            return 3;
        }
        if (arg(0) == "--echo") {
            platform::write_stdout(arg(1));
            return 0;
        }
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
