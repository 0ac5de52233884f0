#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/Wide.h"
#include "sim/System.h"

namespace zvsim {
namespace {

using zv::Utf8;
using zv::Wide;

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

TFile TFile::Open(const std::string& path, TOpen how) {
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    switch (how) {
        case TOpen::Read: break;
        case TOpen::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        case TOpen::ReadWriteCreate:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case TOpen::Truncate:
            access = GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            break;
        case TOpen::Append:
            access = FILE_APPEND_DATA;
            disposition = OPEN_ALWAYS;
            break;
    }
    // Shared every way, as on Linux: the world's files are opened by several
    // processes at once, and renamed over while open.
    const HANDLE file = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? TFile() : TFile(reinterpret_cast<intptr_t>(file));
}

void TFile::Reset() {
    if (handle != kNone) CloseHandle(Handle(handle));
    handle = kNone;
}

bool TFile::WriteAt(const void* data, size_t size, uint64_t offset) const {
    auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WriteFile(Handle(handle), bytes, chunk, &n, &at) || n == 0) return false;
        bytes += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool TFile::Append(std::string_view text) const {
    // Wine places each append at the end but lets two of them meet there: the
    // lock keeps the lines of several processes whole.
    OVERLAPPED whole{};
    const bool locked = LockFileEx(Handle(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD n = 0;
    const bool wrote = WriteFile(Handle(handle), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    if (locked) UnlockFileEx(Handle(handle), 0, MAXDWORD, MAXDWORD, &whole);
    return wrote && n == text.size();
}

int64_t TFile::Read(void* buffer, size_t size) const {
    DWORD n = 0;
    if (!ReadFile(Handle(handle), buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &n, nullptr)) return -1;
    return n;
}

bool TFile::Resize(uint64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(Handle(handle), FileEndOfFileInfo, &end, sizeof end);
}

bool TFile::Lock() const {
    OVERLAPPED whole{};
    return LockFileEx(Handle(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}

bool TFile::StampWriteTime(uint64_t fraction) const {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart = time.QuadPart / 10'000'000 * 10'000'000 + fraction % 10'000'000;
    now.dwLowDateTime = time.LowPart;
    now.dwHighDateTime = time.HighPart;
    return SetFileTime(Handle(handle), nullptr, nullptr, &now);
}

std::string LastSystemError() {
    const DWORD code = GetLastError();
    std::string message = zv::SystemErrorText(code);
    SetLastError(code);  // asked for the reason, a caller may still test the code
    return message;
}

bool LastErrorWasMissingFile() {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A reader that opened the file without letting it be deleted (another
// program, a virus scanner) holds it only briefly: a few more tries.
bool RenameOver(const std::string& from, const std::string& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        if (GetLastError() != ERROR_ACCESS_DENIED || attempt == 50) return false;
        Sleep(2);
    }
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

TFileStamp StampOf(const std::string& path) { return TStampedFile(path).Stamp(); }

TStampedFile::TStampedFile(const std::string& path) : nativePath(Wide(path)) {}

TFileStamp TStampedFile::Stamp() const {
    // Read without opening the file: a file that some handle holds open
    // cannot be replaced, and every device's thread asks for the stamp on
    // every call. The write time carries the generation, so the file index
    // is not needed to tell a replacement.
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(nativePath.c_str(), GetFileExInfoStandard, &info)) return {};
    return {0, static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
            static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                 info.ftLastWriteTime.dwLowDateTime)};
}

std::string TemporaryFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    std::wstring folder(temp, GetTempPathW(MAX_PATH + 1, temp));
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return Utf8(folder);
}

std::string UserTag() { return Utf8(zv::UserNameWide()); }

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void SetEnvironment(const std::string& name, const std::string& value) {
    // The C runtime's copy, which getenv reads, and the system's, which
    // children inherit.
    _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
    SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
}

void UseBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void* OpenLibraryFile(const std::string& path) { return LoadLibraryW(Wide(path).c_str()); }

void* LibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const char* const FTDI_LIBRARY_FILE_NAME = "ftd2xx.dll";
const char* const OM_LIBRARY_FILE_NAME = "ZVUSB.dll";

namespace {

// The native window hears of devices as Windows tells every top-level window:
// the line's message posted to it, found by the class and title it runs
// under, written here since the simulator does not include the window's headers.
// Nobody there is no error.
void PostToNativeWindow(const std::string& line) {
    unsigned message = 0;
    unsigned long long wParam = 0;
    long long lParam = 0;
    if (std::sscanf(line.c_str(), "%u %llu %lld", &message, &wParam, &lParam) != 3) return;
    if (const HWND window = FindWindowW(L"TMainForm", Wide("Обновление прошивки Zelvia").c_str()))
        PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

}  // namespace

// The window, and the flasher's endpoint: a named pipe whose name is the
// endpoint's path in its runtime folder, with separators and colons made '-'.
void PostToLoaderWindow(const std::string& line) {
    PostToNativeWindow(line);
    const wchar_t* runtime = _wgetenv(L"XDG_RUNTIME_DIR");
    std::wstring endpoint = runtime && *runtime ? std::wstring(runtime) + L"\\usbfwloader"
                                                : Wide(TemporaryFolder()) + L"\\usbfwloader-" + zv::UserNameWide();
    endpoint += L"\\TMainForm";
    std::replace_if(
        endpoint.begin(), endpoint.end(), [](wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }, L'-');
    const std::wstring pipe = L"\\\\.\\pipe\\" + endpoint;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const HANDLE client = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE) {
            DWORD sent = 0;
            WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &sent, nullptr);
            CloseHandle(client);
            return;
        }
        if (GetLastError() != ERROR_PIPE_BUSY) return;
        WaitNamedPipeW(pipe.c_str(), 200);
    }
}

// LoadLibrary reads this process's PATH at every call, and children inherit
// it: no restart is needed.
void UseLibraryFolder(const std::string& folder, char**) {
    const char* current = std::getenv("PATH");
    if (current && std::string(current).rfind(folder, 0) == 0) return;
    SetEnvironment("PATH", current && *current ? folder + ";" + current : folder);
}

}  // namespace zvsim
