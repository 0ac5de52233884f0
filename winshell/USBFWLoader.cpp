// The loader's process entry on Windows: one instance per user session. A
// second start hands itself over to the running window and ends without
// showing anything.

// Before windows.h, which has the endpoint's message numbers as macros.
#include "platform/MessageEndpoint.h"

#include "winshell/MainWindow.h"

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/Storage.h"
#include "form/FormTexts.h"
#include "platform/CrashReport.h"
#include "platform/InstanceLock.h"
#include "platform/Runtime.h"
#include "platform/Tick.h"
#include "platform/Version.h"

namespace {

constexpr const char* kHelpText = R"(Usage: usbfwloader [externfirmware | FILE.eraw]
  or:  usbfwloader --help | --version

The window of the Zelvia firmware loader: finds the GPS tracking devices
plugged in by USB through ftd2xx.dll and ZVUSB.dll, switches a device that
runs its application to its bootloader, and writes the firmware into any
number of devices at once. One window runs per user; a second start brings a
minimized one back.

  externfirmware   choose an image file in the window instead of the built-in
                   image (also /ExternFirmware or -EXTERNFIRMWARE, any case)
  FILE.eraw        the same, with this file chosen
  --help           print this text and end
  --version        print the version and end

ZVFWLoader.ini (the settings) and Logs\ (the daily logs, while the window's
log file option is ticked) lie beside the program; the window's first log
lines name both.
)";

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(zv::Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

// A window program has no console of its own: the answer goes where its
// output was sent, or to the console it was started from.
void Print(const std::string& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const DWORD type = output && output != INVALID_HANDLE_VALUE ? GetFileType(output) : FILE_TYPE_UNKNOWN;
    DWORD written = 0;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Wide, so that the console shows the text whatever its code page.
    output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    const std::wstring wide = zv::Wide(text);
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    CloseHandle(output);
}

// Answered before the single-instance hand-over, which would otherwise bring
// a running window back instead.
bool AnsweredAtOnce(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            Print(kHelpText);
            return true;
        }
        if (argument == "--version") {
            Print(std::string("usbfwloader ") + zv::LoaderVersion() + "\n");
            return true;
        }
    }
    return false;
}

// Another instance runs: its window, if it has one by now, is asked to come
// back. The wide calls find the title whatever the system's code page.
void HandOverToRunningInstance() {
    const HWND running = FindWindowW(zv::Wide(zv::FORM_CLASS_NAME).c_str(), zv::Wide(zv::WINDOW_CAPTION).c_str());
    if (!running) return;
    PostMessageW(running, zv::WM_RESTORE_INSTANCE, 0, 0);
    PostMessageW(running, WM_SETFOCUS, 0, 0);
}

void ShowError(const std::string& text) {
    MessageBoxW(nullptr, zv::Wide(text).c_str(), zv::Wide(zv::MESSAGE_BOX_TITLE).c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    using namespace zv;
    // Where the window's log files go, and where its next start looks for the report.
    InstallCrashReport(CRASH_REPORT_PROGRAM, StandardStorage(ExecutableFolder()).logFolder);
    // Writes go on at full pace while the window is minimized (Windows 11).
    KeepTimerResolutionWhenHidden();
    const std::vector<std::string> arguments = Arguments();
    if (AnsweredAtOnce(arguments)) return 0;

    // The named mutex "ZVUSBFirmwareLoaderBaseMutex", waited for 50 ms.
    const auto instance = TInstanceLock::Acquire(RuntimeFolder() / INSTANCE_LOCK_NAME, std::chrono::milliseconds(50));
    if (!instance) {
        HandOverToRunningInstance();
        return 0;
    }

    // The file dialog is a COM object of this thread's apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    try {
        TFormEnvironment environment;
        environment.exeDir = ExecutableFolder();
        environment.arguments = arguments;
        environment.bindDrivers = BindStandardDrivers;
        const auto window = win::TMainWindow::Create(std::move(environment));
        window->ListenForWindowMessages(RuntimeFolder());
        window->Show(showCommand);
        window->Run();
    } catch (const std::exception& error) {
        ShowError(error.what());
    } catch (...) {
        ShowError(TEXT_UNKNOWN_ERROR);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
