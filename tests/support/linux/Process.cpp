/*
 * These are the Linux versions of the test process helpers. Environment changes go through setenv,
 * program files need no suffix, and a TProcess starts its child with posix_spawn, with stdout and
 * stderr sent to FOut and FErr. TChild holds the child's pid, which stays positive only while the
 * child is unreaped. Wait, a timeout and the destructor each reap the child, after which Started
 * and Wait rely on FCode. Interrupt, Kill, SendFault and AskForSummary are plain signals to that
 * pid.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"

// The process's own environment, copied entry by entry as the base that the child's environment is
// built from.
extern char** environ;

namespace zv::testing_support {

int CurrentProcessId() { return static_cast<int>(::getpid()); }

void SetEnvironment(const std::string& name, const std::string& value) {
    // An empty value removes the variable instead of setting it to empty.
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

// Replaces any library path the child would inherit rather than extending it; the Windows side
// prepends to PATH instead.
std::string LibrarySearchPath(const std::filesystem::path& folder) { return "LD_LIBRARY_PATH=" + folder.string(); }

// Root passes permission checks whatever a folder's mode bits say, so a test that needs an
// unreadable folder cannot rely on it as root.
bool FolderPermissionsBind() { return ::geteuid() != 0; }

std::string ProgramFile(const std::string& path) { return path; }

struct TProcess::TChild {
    pid_t pid = -1;

    // Waits on a descriptor of the child that becomes readable when it ends.
    bool WaitForExit(std::chrono::milliseconds timeout) const {
        // The descriptor polls readable once the child has ended, so poll waits without a busy
        // loop; a result of 0 means the timeout ran out with the child still running.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            ::close(fd);
            return ready > 0;
        }
        // A kernel without process descriptors: look now and then.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Checks every 5 ms until waitpid reports a change or the deadline passes.
        while (::waitpid(pid, nullptr, WNOHANG | WNOWAIT) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void KillAndReap() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // pid -1 marks the child as reaped, so later calls send nothing to a pid the system may
        // give to another process.
        pid = -1;
    }
};

TProcess::TProcess(const std::vector<std::string>& arguments, TOptions options) : FChild(std::make_unique<TChild>()) {
    TakeOutputFiles(options);
    std::vector<std::string> current;
    for (char** e = environ; *e; ++e) current.emplace_back(*e);
    std::vector<std::string> env = ChildEnvironment(current, options.environment, false);
    // Copied because argv needs mutable char pointers into strings that live until posix_spawn
    // returns.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child before the program starts, truncating whatever an earlier run left.
    posix_spawn_file_actions_addopen(&actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is used as the path itself, with no PATH search; on failure pid is reset because
    // posix_spawn leaves it unspecified.
    if (posix_spawn(&FChild->pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FChild->pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

TProcess::~TProcess() {
    // A child still running when its TProcess is destroyed is killed and reaped, so no zombie
    // outlives the test.
    if (FChild->pid > 0) FChild->KillAndReap();
    RemoveOutputFiles();
}

// Also true after Wait has collected an exit code, when pid is already -1.
bool TProcess::Started() const { return FChild->pid > 0 || FCode >= 0; }

int TProcess::Wait(std::chrono::milliseconds timeout) {
    // If the child was already reaped or never started, returns FCode as it stands.
    if (FChild->pid <= 0) return FCode;
    // On a timeout the child is killed and reaped and -1 returned, and FCode keeps its old value.
    if (!FChild->WaitForExit(timeout)) {
        FChild->KillAndReap();
        return -1;
    }
    int status = 0;
    ::waitpid(FChild->pid, &status, 0);
    FChild->pid = -1;
    // A death by signal maps to 128 plus the signal number: SIGKILL (9) gives 137, the same code
    // the Windows side uses for Kill.
    FCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return FCode;
}

void TProcess::Interrupt() const {
    if (FChild->pid > 0) ::kill(FChild->pid, SIGINT);
}

bool TProcess::InterruptReachesChildren() { return true; }

void TProcess::Kill() const {
    // Does not reap; the next Wait collects the child and reports 137.
    if (FChild->pid > 0) ::kill(FChild->pid, SIGKILL);
}

// true says the signal can be sent on this platform, whether or not a child was running.
bool TProcess::SendFault() const {
    if (FChild->pid > 0) ::kill(FChild->pid, SIGSEGV);
    return true;
}

// As with SendFault, true only says that SIGUSR1 can be sent here.
bool TProcess::AskForSummary() const {
    if (FChild->pid > 0) ::kill(FChild->pid, SIGUSR1);
    return true;
}

}  // namespace zv::testing_support
