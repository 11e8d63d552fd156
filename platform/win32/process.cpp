// Windows process runner: CreateProcessW with a joined command line, overlapped pipe reads.
#include "platform/process.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "platform/command_line.h"
#include "platform/win32/win32_util.h"

namespace inventory::platform {
namespace {

using win32::to_wide;
using win32::UniqueHandle;

[[noreturn]] void fail(std::string_view what, DWORD code) {
    throw Error(std::string(what) + ": " + win32::describe_error(code));
}

struct Pipe {
    UniqueHandle read_end;   // overlapped, kept by this process
    UniqueHandle write_end;  // inheritable, handed to the child
};

// Anonymous pipes cannot be read with a time-out, so each stream is a named pipe whose
// reading end is opened for overlapped I/O. The name only has to be unique: the first
// instance flag makes creation fail rather than join a pipe someone else made, and the
// pipe accepts exactly one client and no remote one.
Pipe make_pipe() {
    for (int attempt = 0;; ++attempt) {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        const std::uint64_t nonce = static_cast<std::uint64_t>(counter.QuadPart) ^
                                    (static_cast<std::uint64_t>(::GetCurrentThreadId()) << 40);
        const std::wstring name = L"\\\\.\\pipe\\inventory-client-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(nonce) + L"-" + std::to_wstring(attempt);
        UniqueHandle read_end(::CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            65536, 0, nullptr));
        if (!read_end) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_ACCESS_DENIED && attempt < 10) continue;  // name taken
            fail("CreateNamedPipeW", code);
        }
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        UniqueHandle write_end(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!write_end) fail("CreateFileW", ::GetLastError());
        return Pipe{std::move(read_end), std::move(write_end)};
    }
}

// One captured stream: a read kept pending on the pipe until the stream ends.
class Reader {
public:
    explicit Reader(HANDLE pipe) : pipe_(pipe), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!event_) fail("CreateEventW", ::GetLastError());
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The buffer and the OVERLAPPED belong to the system while a read is pending.
    ~Reader() { cancel(); }

    bool pending() const { return pending_; }
    HANDLE event() const { return event_.get(); }
    std::string& data() { return data_; }

    // Starts reads until one stays pending or the stream ends.
    void start() {
        while (!done_ && !pending_) {
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            if (::ReadFile(pipe_, buffer_.get(), BUFFER_SIZE, nullptr, &overlapped_)) {
                collect();
            } else if (::GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
            } else {
                done_ = true;  // broken pipe: every writer has closed its end
            }
        }
    }

    // Takes the result of the pending read once its event is set.
    void complete() {
        pending_ = false;
        collect();
    }

    void cancel() {
        if (!pending_) return;
        ::CancelIoEx(pipe_, &overlapped_);
        DWORD got = 0;
        ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
        pending_ = false;
    }

private:
    void collect() {
        DWORD got = 0;
        if (::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
            data_.append(buffer_.get(), got);
        } else {
            done_ = true;
        }
    }

    HANDLE pipe_;
    UniqueHandle event_;
    OVERLAPPED overlapped_{};
    static constexpr DWORD BUFFER_SIZE = 65536;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    std::string data_;
    bool pending_ = false;
    bool done_ = false;
};

DWORD millis_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(left.count() + 1, 0x7FFFFFFF));
}

// Limits what the child inherits to its own three standard handles, so that a child
// started meanwhile by another thread never holds this child's pipes open.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            fail("InitializeProcThreadAttributeList", ::GetLastError());
        }
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE),
                                         nullptr, nullptr)) {
            const DWORD code = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            fail("UpdateProcThreadAttribute", code);
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() { ::DeleteProcThreadAttributeList(list_); }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The null device, inheritable, as the child's standard input: a child that reads its
// input to the end (powershell.exe -Command does) then ends at once, even when this
// process was handed a pipe that its parent never closes.
UniqueHandle null_input() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle device(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device) fail("CreateFileW NUL", ::GetLastError());
    return device;
}

// Windows PowerShell writes its own messages, when redirected, in the console's OEM code
// page; text that is not UTF-8 is read in that code page so that its letters survive.
std::string decode_output(const std::string& bytes) {
    if (utf8::first_invalid(bytes) == std::string::npos) return bytes;
    const UINT code_page = ::GetOEMCP();
    if (bytes.size() > 0x7FFFFFFF || code_page == CP_UTF8) return utf8::decode_lossy(bytes);
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return utf8::decode_lossy(bytes);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
    return win32::from_wide(wide);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          std::chrono::milliseconds time_limit, const ProcessStart& start) {
    if (argv.empty()) throw Error("No program to start.");
    // Without a program path, Windows finds the program named at the head of the command
    // line by its usual search (the executable's folder and the current one first), as for
    // a command typed at a prompt.
    std::wstring command_line = to_wide(join_command_line(argv));
    const std::wstring program = start.program.native();
    const std::wstring working_folder = start.working_folder.native();

    Pipe out = make_pipe();
    Pipe err = make_pipe();
    UniqueHandle child_stdin = null_input();
    InheritList inherit_list({out.write_end.get(), err.write_end.get(), child_stdin.get()});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_stdin.get();
    startup.StartupInfo.hStdOutput = out.write_end.get();
    startup.StartupInfo.hStdError = err.write_end.get();
    startup.lpAttributeList = inherit_list.get();

    // A windowless child that is not the foreground process may otherwise only flash its
    // prompt in the taskbar. Failure (the caller is not in the foreground) changes nothing.
    if (start.may_take_foreground) ::AllowSetForegroundWindow(ASFW_ANY);

    PROCESS_INFORMATION info{};
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), command_line.data(),
                          nullptr, nullptr, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                          nullptr, working_folder.empty() ? nullptr : working_folder.c_str(),
                          &startup.StartupInfo, &info)) {
        fail(argv[0], ::GetLastError());
    }
    UniqueHandle process(info.hProcess);
    ::CloseHandle(info.hThread);
    // Only the child may hold the write ends, so that its exit ends both streams.
    out.write_end.reset();
    err.write_end.reset();
    child_stdin.reset();

    const auto timed_out = [&]() -> ProcessTimeoutError {
        // Ends this child alone; whatever it started itself lives on and may keep the
        // pipes open, so nothing more is read from them.
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 10000);
        return ProcessTimeoutError(timeout_message(argv[0], time_limit));
    };

    Reader readers[2] = {Reader(out.read_end.get()), Reader(err.read_end.get())};
    for (;;) {
        HANDLE events[2];
        Reader* waiting[2];
        DWORD count = 0;
        for (Reader& r : readers) {
            r.start();
            if (r.pending()) {
                events[count] = r.event();
                waiting[count++] = &r;
            }
        }
        if (count == 0) break;
        const DWORD woke = ::WaitForMultipleObjects(count, events, FALSE, millis_until(deadline));
        if (woke == WAIT_TIMEOUT) throw timed_out();
        if (woke >= WAIT_OBJECT_0 + count) {
            const DWORD code = ::GetLastError();
            ::TerminateProcess(process.get(), 1);
            fail("WaitForMultipleObjects", code);
        }
        waiting[woke - WAIT_OBJECT_0]->complete();
    }

    // A child may close both streams and go on running; the limit still holds.
    if (::WaitForSingleObject(process.get(), millis_until(deadline)) != WAIT_OBJECT_0) {
        throw timed_out();
    }
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(process.get(), &exit_code)) fail(argv[0], ::GetLastError());

    ProcessResult result;
    result.exit_status = static_cast<int>(exit_code);
    result.out = utf8::normalize_line_ends(decode_output(readers[0].data()));
    result.err = utf8::normalize_line_ends(decode_output(readers[1].data()));
    return result;
}

}  // namespace inventory::platform
