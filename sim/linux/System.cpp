/*
 * Implements, on Linux, the platform layer that the simulator's other parts call: POSIX
 * descriptors held in TFile's intptr_t handle, file stamps taken from stat, environment and
 * library loading, delivery of a line to the loader's Unix socket, and a restart so the dynamic
 * linker sees a new library path. Open returns a TFile holding kNone when it fails. The other
 * TFile members pass the descriptor straight to the system, so callers check before using it.
 * LastSystemError and LastErrorWasMissingFile read errno, so they must be called right after the
 * failing call.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/System.h"

namespace zvsim {
namespace {

// The handle is a descriptor widened to intptr_t; this narrows it back.
int Fd(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

TFile TFile::Open(const std::string& path, TOpen how) {
    // O_CLOEXEC keeps descriptors out of children, including the process that execv in
    // UseLibraryFolder starts.
    int flags = O_CLOEXEC;
    switch (how) {
        case TOpen::Read: flags |= O_RDONLY; break;
        case TOpen::ReadWrite: flags |= O_RDWR; break;
        case TOpen::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
        case TOpen::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case TOpen::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    // Mode 0666 is used only when O_CREAT is set, and the umask trims it.
    const int fd = ::open(path.c_str(), flags, 0666);
    return fd < 0 ? TFile() : TFile(fd);
}

void TFile::Reset() {
    // Setting kNone after closing keeps a second Reset from closing a descriptor number that has
    // since been reused.
    if (handle != kNone) ::close(Fd(handle));
    handle = kNone;
}

// pwrite does not move the file offset, so Read and Append on the same handle are unaffected. A
// short write is continued: 10 bytes at offset 100 that write 6 go on with 4 at 106.
bool TFile::WriteAt(const void* data, size_t size, uint64_t offset) const {
    auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(Fd(handle), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written ends the loop as a failure instead of spinning.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool TFile::Append(std::string_view text) const {
    // A single write, with no retry after EINTR; a short write counts as failure. It appends only
    // if Open was given TOpen::Append.
    return ::write(Fd(handle), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Returns the byte count, 0 at end of file, or -1 on any error other than EINTR.
int64_t TFile::Read(void* buffer, size_t size) const {
    for (;;) {
        const ssize_t n = ::read(Fd(handle), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool TFile::Resize(uint64_t size) const { return ::ftruncate(Fd(handle), static_cast<off_t>(size)) == 0; }

bool TFile::Lock() const {
    while (::flock(Fd(handle), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool TFile::StampWriteTime(uint64_t fraction) const {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Keeps the clock's seconds and replaces the nanoseconds with fraction in 100 ns units:
    // fraction 12345678 gives 2345678 * 100 = 234567800 ns. The largest result, 999999900, stays
    // below one second.
    times[0].tv_nsec = static_cast<long>(fraction % 10'000'000 * 100);
    times[1] = times[0];
    return ::futimens(Fd(handle), times) == 0;
}

std::string LastSystemError() { return std::strerror(errno); }

bool LastErrorWasMissingFile() { return errno == ENOENT; }

bool RenameOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

TFileStamp StampOf(const std::string& path) { return TStampedFile(path).Stamp(); }

TStampedFile::TStampedFile(const std::string& path) : nativePath(path) {}

TFileStamp TStampedFile::Stamp() const {
    struct stat info {};
    if (::stat(nativePath.c_str(), &info) != 0) return {};
    // Inode, size, and modification time in nanoseconds: tv_sec 2 with tv_nsec 5 gives 2000000005.
    return {static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string TemporaryFolder() { return "/tmp"; }

std::string UserTag() { return std::to_string(::getuid()); }

int ProcessId() { return static_cast<int>(::getpid()); }

void SetEnvironment(const std::string& name, const std::string& value) {
    // An empty value removes the variable instead of setting it to empty.
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

void UseBinaryStandardOutput() {}

// RTLD_NOW resolves every symbol at load, so a missing one fails here. RTLD_LOCAL keeps the
// symbols away from libraries loaded later.
void* OpenLibraryFile(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LibrarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

const char* const FTDI_LIBRARY_FILE_NAME = "libftd2xx.so";
const char* const OM_LIBRARY_FILE_NAME = "libzvusb.so";

// The loader's endpoint: a Unix socket in its runtime folder.
void PostToLoaderWindow(const std::string& line) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        runtime && *runtime ? std::string(runtime) + "/usbfwloader" : "/tmp/usbfwloader-" + UserTag();
    const std::string path = folder + "/TMainForm";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must fit sun_path; if not, nothing is sent.
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Nonblocking, so connect fails at once and the line is dropped if no listener is ready.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; the result is not
    // checked.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) [[maybe_unused]]
        const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    ::close(fd);
}

// The dynamic linker reads LD_LIBRARY_PATH only at start: the program starts
// again with `folder` first on it, unless it is first already.
void UseLibraryFolder(const std::string& folder, char** argv) {
    const char* current = std::getenv("LD_LIBRARY_PATH");
    // This prefix test is what ends the loop: the restarted process finds folder first and
    // returns.
    if (current && std::string(current).rfind(folder, 0) == 0) return;
    const std::string path = current && *current ? folder + ":" + current : folder;
    ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Reached only when execv fails.
    std::perror("execv");
    std::exit(2);
}

}  // namespace zvsim
