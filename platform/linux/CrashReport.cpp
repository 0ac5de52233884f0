// The signal side of the crash report: only async-signal-safe calls from the
// handler on (open, write, close, mkdir, backtrace once loaded, sigaction,
// raise), into buffers that exist before any signal comes.

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/CrashReport.h"
#include "platform/CrashWriter.h"

namespace zv {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxFrames = 64;
// Room for the handler, backtrace_symbols_fd's dladdr among it, after the
// main thread's stack has overflowed.
constexpr size_t kAltStackBytes = 128 * 1024;

alignas(16) char altStack[kAltStackBytes];
char folder[PATH_MAX];
std::atomic<bool> installed{false};

class TFdSink final : public crash::TSink {
public:
    explicit TFdSink(int fd) : FFd(fd) {}
    using TSink::Write;
    void Write(const char* text, size_t size) override {
        while (size > 0) {
            const ssize_t written = ::write(FFd, text, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            text += written;
            size -= static_cast<size_t>(written);
        }
    }
    void Backtrace() override {
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, FFd);
    }

private:
    int FFd;
};

// Makes every folder of `path` that is missing, as mkdir -p does.
void MakeFolders(const char* path) {
    char part[PATH_MAX];
    const size_t size = std::strlen(path);
    for (size_t i = 1; i <= size && i < sizeof part; ++i) {
        if (path[i] != '/' && path[i] != '\0') continue;
        std::memcpy(part, path, i);
        part[i] = '\0';
        ::mkdir(part, 0755);
    }
}

int OpenInFolder(const char* name) {
    crash::TFixedText<PATH_MAX + 64> path;
    path.Append(folder).Append("/").Append(name);
    int fd = ::open(path.Text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        MakeFolders(folder);
        fd = ::open(path.Text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    return fd;
}

void OnSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (!crash::Reported().exchange(true)) {
        crash::TFixedText<160> cause;
        const char* name = CrashSignalName(signal);
        cause.Append("Signal: ").Append(name ? name : "signal").Append(" (").Number(static_cast<uint64_t>(signal));
        cause.Append(")");
        if (info && info->si_code <= 0) {
            cause.Append(", sent by process ").Number(static_cast<uint64_t>(info->si_pid));
        } else if (info && signal != SIGABRT) {
            cause.Append(", address ").Hex(reinterpret_cast<uintptr_t>(info->si_addr));
        }
        crash::WriteReportFile(cause.Text());
    }
    // Dies of the same signal, as it would have without the report: raised
    // again, it is delivered with the default action once this returns.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    errno = savedErrno;
}

}  // namespace

void SetCrashReportFolder(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const size_t size = text.size() < sizeof folder - 1 ? text.size() : sizeof folder - 1;
    std::memcpy(folder, text.data(), size);
    folder[size] = '\0';
}

void InstallCrashReport(const char* program, const std::filesystem::path& path) {
    SetCrashReportFolder(path);
    if (installed.exchange(true)) return;
    crash::PrepareCommon(program);
    // The first backtrace loads the unwinder (dlopen, malloc): now, not in
    // the handler.
    void* frames[4];
    ::backtrace(frames, 4);
    // A stack overflow leaves no stack for the handler: it runs on its own.
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

namespace crash {

void WriteReportFile(const char* cause) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const TCrashTime time = Now(static_cast<int64_t>(now.tv_sec));
    char stamp[16];
    FormatCrashStamp(time, stamp);
    TFixedText<40> name;
    name.Append("crash-").Append(stamp).Append(".txt");

    TFixedText<PATH_MAX + 128> told;
    told.Append(Program()).Append(": ");
    const int fd = OpenInFolder(name.Text());
    if (fd >= 0) {
        TFdSink sink(fd);
        WriteReport(sink, cause, time);
        ::close(fd);
        // The marker the next start looks for: the report's name.
        TFixedText<80> markerName;
        markerName.Append(Program()).Append(".crashed");
        const int marker = OpenInFolder(markerName.Text());
        if (marker >= 0) {
            TFdSink(marker).Write(name.Text(), name.Size());
            TFdSink(marker).Write("\n", 1);
            ::close(marker);
        }
        told.Append(cause).Append("; report: ").Append(folder).Append("/").Append(name.Text()).Append("\n");
    } else {
        told.Append(cause).Append("; no report: cannot write in ").Append(folder).Append("\n");
    }
    TFdSink(STDERR_FILENO).Write(told.Text(), told.Size());
}

}  // namespace crash
}  // namespace zv
