/*
 * These are the Windows versions of the test process helpers. Strings cross into the wide API
 * through Wide and Utf8. A TProcess builds a quoted command line and a wide environment block,
 * then starts its child with CreateProcessW, with stdout and stderr on inheritable files. The
 * child runs in a process group of its own on a console the test shares, which lets Interrupt send
 * it a Ctrl-Break. TChild holds the process and thread handles, and a null process handle means
 * none is open; Wait, a timeout and the destructor close them.
 */
#include <windows.h>

#include <mutex>

#include "support/Process.h"

namespace zv::testing_support {
namespace {

// Converts in two passes: the first call only measures the wide length, and the second fills a
// string of exactly that size. Empty input returns at once.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The same two passes, back to UTF-8.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// One argument as the C runtime splits a command line: in quotes, with the
// backslashes before a quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    size_t backslashes = 0;
    // For example, a\"b becomes "a\\\"b": the one backslash before the quote becomes 2*1+1 = 3,
    // and the last of them escapes the quote.
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes not followed by a quote are copied unchanged, since the runtime reads them
        // literally.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE OutputFile(const std::filesystem::path& path) {
    // Inheritable, so a child started with handle inheritance switched on receives this handle as
    // its output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CREATE_ALWAYS truncates an old file, and the share flags let the test read or delete it
    // while the child still writes to it.
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Console control events reach only processes on the sender's console: a test
// run without one (under CTest, say) gets one of its own for its children.
void HaveConsole() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!GetConsoleWindow() && !AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
        // The test itself must outlive the Ctrl-Break it sends its children.
        SetConsoleCtrlHandler(nullptr, TRUE);
    });
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void SetEnvironment(const std::string& name, const std::string& value) {
    // Both the C runtime's copy, which getenv reads, and the system's, which
    // children inherit.
    _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
    // An empty value deletes the variable in both copies, as on Linux.
    SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
}

// Windows searches PATH for DLLs, so the folder goes first and the inherited PATH follows after a
// semicolon.
std::string LibrarySearchPath(const std::filesystem::path& folder) {
    const char* path = std::getenv("PATH");
    return "PATH=" + folder.string() + (path ? ";" + std::string(path) : "");
}

// Reports that a folder's permissions cannot be relied on to refuse access here.
bool FolderPermissionsBind() { return false; }

// Appends the suffix that executable files carry on this platform.
std::string ProgramFile(const std::string& path) { return path + ".exe"; }

struct TProcess::TChild {
    PROCESS_INFORMATION info{};

    // A null process handle means no child is open; Close restores that state.
    bool Running() const { return info.hProcess != nullptr; }
    void KillAndClose() {
        // 137 matches the code the Linux side reports for SIGKILL, and the wait ensures the child
        // is gone before its handles close.
        TerminateProcess(info.hProcess, 137);
        WaitForSingleObject(info.hProcess, INFINITE);
        Close();
    }
    void Close() {
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        info = {};
    }
};

TProcess::TProcess(const std::vector<std::string>& arguments, TOptions options) : FChild(std::make_unique<TChild>()) {
    TakeOutputFiles(options);
    HaveConsole();
    std::vector<std::string> current;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings ended by an empty one, so each step skips
        // one string and its terminator.
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) current.push_back(Utf8(e));
        FreeEnvironmentStringsW(block);
    }
    std::wstring environment;
    for (const std::string& entry : ChildEnvironment(current, options.environment, true)) {
        environment += Wide(entry);
        environment += L'\0';
    }
    // The extra NUL ends the block, which CREATE_UNICODE_ENVIRONMENT reads as wide characters.
    environment += L'\0';
    std::wstring line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += L' ';
        // Every argument is quoted, even one without spaces, and arguments are joined by single
        // spaces.
        AppendQuoted(line, Wide(argument));
    }

    // Created before the call so the child can inherit them, and closed after it, because the
    // child keeps its own copies.
    const HANDLE out = OutputFile(FOut), err = OutputFile(FErr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the three handles below take effect; inheritance itself is
    // switched on by the TRUE in the call.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // A group of its own, so that a Ctrl-Break can be sent to it alone.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                        &FChild->info))
        FChild->info = {};
    CloseHandle(out);
    CloseHandle(err);
}

TProcess::~TProcess() {
    // A child still running is terminated and waited for, so its handles close before
    // RemoveOutputFiles runs.
    if (FChild->Running()) FChild->KillAndClose();
    RemoveOutputFiles();
}

bool TProcess::Started() const { return FChild->Running() || FCode >= 0; }

int TProcess::Wait(std::chrono::milliseconds timeout) {
    if (!FChild->Running()) return FCode;
    // A timeout and a failed wait both end in a kill and -1, leaving FCode as it was.
    if (WaitForSingleObject(FChild->info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        FChild->KillAndClose();
        return -1;
    }
    DWORD code = 0;
    // After Kill this reads 137, the code TerminateProcess set.
    GetExitCodeProcess(FChild->info.hProcess, &code);
    FChild->Close();
    FCode = static_cast<int>(code);
    return FCode;
}

void TProcess::Interrupt() const {
    // The group id is the child's process id, because CREATE_NEW_PROCESS_GROUP made the child the
    // root of its own group, so only that group gets the event.
    if (FChild->Running()) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, FChild->info.dwProcessId);
}

bool TProcess::InterruptReachesChildren() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // false when ntdll exports wine_get_version, that is, when the tests run under Wine.
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

void TProcess::Kill() const {
    if (FChild->Running()) TerminateProcess(FChild->info.hProcess, 137);
}

// Nothing is sent here; false reports that the request is unsupported on this platform, and
// SendFault does the same.
bool TProcess::AskForSummary() const { return false; }

bool TProcess::SendFault() const { return false; }

}  // namespace zv::testing_support
