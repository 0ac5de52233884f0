// The Windows side of the crash report: an unhandled exception (the filter
// runs on the faulting thread), SIGABRT and std::terminate. The backtrace gives
// each frame as module+offset; the build carries no symbols Windows could read.

#include <windows.h>

#include <csignal>
#include <cstring>

#include "platform/CrashReport.h"
#include "platform/CrashWriter.h"

namespace zv {
namespace {

constexpr int kMaxFrames = 62;  // CaptureStackBackTrace's limit
constexpr size_t kFolderChars = 4096;

// The report folder as a wide path, cut to kFolderChars - 1 characters by SetCrashReportFolder and
// filled before any crash, so the filter reads it from a fixed buffer.
wchar_t folder[kFolderChars];
// Guards the one-time install.
std::atomic<bool> installed{false};

// "usbfwflash.exe+0x1a2b", or the bare address outside every module.
template <size_t Capacity>
void AppendAddress(crash::TFixedText<Capacity>& text, const void* address) {
    // The module holding the address is found without taking a reference, so nothing needs
    // releasing; its handle is its base address, and the offset is address minus base: 0x140001a2b
    // in a module at 0x140000000 gives 0x1a2b.
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) > 0) {
        const wchar_t* base = path;
        for (const wchar_t* c = path; *c; ++c)
            if (*c == L'\\' || *c == L'/') base = c + 1;
        // Each UTF-16 unit becomes at most three UTF-8 bytes, so the module's base name fits.
        char name[MAX_PATH * 3];
        const int size = WideCharToMultiByte(CP_UTF8, 0, base, -1, name, sizeof name, nullptr, nullptr);
        if (size > 0) {
            text.Append(name).Append("+").Hex(reinterpret_cast<uintptr_t>(address) -
                                              reinterpret_cast<uintptr_t>(module));
            return;
        }
    }
    // Only the bare address when no module holds it or its name cannot be converted.
    text.Hex(reinterpret_cast<uintptr_t>(address));
}

class THandleSink final : public crash::TSink {
public:
    explicit THandleSink(HANDLE file) : FFile(file) {}
    using TSink::Write;
    void Write(const char* text, size_t size) override {
        DWORD written = 0;
        // Each call is a single WriteFile of the whole span.
        WriteFile(FFile, text, static_cast<DWORD>(size), &written, nullptr);
    }
    void Backtrace() override {
        void* frames[kMaxFrames];
        // Capture starts at frame 0, so the first lines are this method and its callers in the
        // report code, followed by the frames that led there.
        const USHORT count = CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
        for (USHORT i = 0; i < count; ++i) {
            crash::TFixedText<MAX_PATH * 3 + 48> line;
            line.Append("#").Number(i).Append(" ");
            AppendAddress(line, frames[i]);
            line.Append("\n");
            Write(line.Text(), line.Size());
        }
    }

private:
    HANDLE FFile;
};

HANDLE CreateInFolder(const char* name) {
    wchar_t path[kFolderChars + 64];
    size_t size = wcslen(folder);
    std::memcpy(path, folder, size * sizeof(wchar_t));
    path[size++] = L'\\';
    // The narrow name is widened one char per wchar_t, stopping one short of the buffer's end to
    // leave room for the terminator.
    for (const char* c = name; *c && size + 1 < sizeof path / sizeof path[0]; ++c) path[size++] = *c;
    path[size] = L'\0';
    // CREATE_ALWAYS replaces a file of the same name; FILE_SHARE_READ lets others read it while it
    // is being written.
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
        // Every missing folder of the path, as the log's own writes make them.
        wchar_t part[kFolderChars];
        const size_t folderSize = wcslen(folder);
        // Creates each prefix that ends at a separator or at the folder's end, ignoring failures
        // for those that already exist: for C:\a\b that is C:, C:\a, then C:\a\b. Starting at 1
        // skips a leading separator.
        for (size_t i = 1; i <= folderSize; ++i) {
            if (folder[i] != L'\\' && folder[i] != L'/' && folder[i] != L'\0') continue;
            std::memcpy(part, folder, i * sizeof(wchar_t));
            part[i] = L'\0';
            CreateDirectoryW(part, nullptr);
        }
        file =
            CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return file;
}

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
        case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    }
    // Codes not listed get this generic name; the number follows it in the cause.
    return "exception";
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
    // The flag is shared with the SIGABRT handler, so only the first crash writes a report and a
    // later one goes straight to ending the process.
    if (!crash::Reported().exchange(true)) {
        crash::TFixedText<MAX_PATH * 3 + 160> cause;
        const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
        // Code 0 and no address when the system gives no record.
        const DWORD code = record ? record->ExceptionCode : 0;
        cause.Append("Exception: ").Append(ExceptionName(code)).Append(" (").Hex(code).Append(")");
        if (record) {
            cause.Append(" at ");
            AppendAddress(cause, record->ExceptionAddress);
        }
        crash::WriteReportFile(cause.Text());
    }
    // Ends the process with the exception's code, without a debugger's dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int signal) {
    if (!crash::Reported().exchange(true)) crash::WriteReportFile("Signal: SIGABRT");
    // The default action is restored and the signal raised again, so the process still ends of
    // SIGABRT after the report.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void SetCrashReportFolder(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const size_t size = text.size() < kFolderChars - 1 ? text.size() : kFolderChars - 1;
    std::memcpy(folder, text.data(), size * sizeof(wchar_t));
    folder[size] = L'\0';
}

void InstallCrashReport(const char* program, const std::filesystem::path& path) {
    // The folder is taken on every call, while the handlers are installed only once.
    SetCrashReportFolder(path);
    if (installed.exchange(true)) return;
    crash::PrepareCommon(program);
    // Stack left for the filter after an overflow.
    ULONG guarantee = 64 * 1024;
    // The guarantee applies to the calling thread only.
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(OnException);
    std::signal(SIGABRT, OnAbort);
}

namespace crash {

void WriteReportFile(const char* cause) {
    FILETIME fileTime;
    GetSystemTimeAsFileTime(&fileTime);
    // Combined into one 64-bit count: 116444736000000000 ticks is 11644473600 s, which less the
    // offset gives 0, the start of 1970.
    const uint64_t ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    // 100 ns ticks since 1601 to seconds since 1970.
    const TCrashTime time = Now(static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL);
    char stamp[16];
    FormatCrashStamp(time, stamp);
    TFixedText<40> name;
    name.Append("crash-").Append(stamp).Append(".txt");

    // Converted for the narrow stderr line; empty when the conversion fails.
    char folderText[kFolderChars * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, folder, -1, folderText, sizeof folderText, nullptr, nullptr) <= 0)
        folderText[0] = '\0';
    TFixedText<kFolderChars * 3 + 256> told;
    told.Append(Program()).Append(": ");
    HANDLE file = CreateInFolder(name.Text());
    if (file != INVALID_HANDLE_VALUE) {
        THandleSink sink(file);
        WriteReport(sink, cause, time);
        // The report is closed before the marker is made, so the marker is written only after the
        // report's file is complete.
        CloseHandle(file);
        TFixedText<80> markerName;
        markerName.Append(Program()).Append(".crashed");
        HANDLE marker = CreateInFolder(markerName.Text());
        if (marker != INVALID_HANDLE_VALUE) {
            THandleSink(marker).Write(name.Text(), name.Size());
            THandleSink(marker).Write("\n", 1);
            CloseHandle(marker);
        }
        told.Append(cause).Append("; report: ").Append(folderText).Append("\\").Append(name.Text()).Append("\n");
    } else {
        told.Append(cause).Append("; no report: cannot write in ").Append(folderText).Append("\n");
    }
    DWORD written = 0;
    // The line goes to standard error whether or not the report could be written.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), told.Text(), static_cast<DWORD>(told.Size()), &written, nullptr);
}

}  // namespace crash
}  // namespace zv
