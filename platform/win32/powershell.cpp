// The genuine Windows PowerShell: the program of the system folder, started in that folder.
#include "platform/powershell.h"

#include "common/error.h"
#include "platform/win32/win32_util.h"

namespace inventory::platform {

ProcessStart system_powershell() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        throw Error("GetSystemDirectoryW: " + win32::describe_error(::GetLastError()));
    }
    const std::filesystem::path system_folder(std::wstring(buffer, length));
    ProcessStart start;
    start.program = system_folder / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    start.working_folder = system_folder;
    start.may_take_foreground = true;
    return start;
}

}  // namespace inventory::platform
