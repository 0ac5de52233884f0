/*
 * Turns stop and summary signals and work handed over by other threads into wakeups of one poll
 * loop. OnSignal writes one byte per signal into a non-blocking self-pipe; TPolledQueue bumps an
 * eventfd counter for each delivered call. The constructor blocks the handled signals, and Wait
 * lets them in only inside ppoll. Wait then drains the pipe, clears and runs the queue, and calls
 * each watched handle's callback, in that order.
 */
#include "cli/EventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/Tick.h"

namespace zv::cli {
namespace {

// The self-pipe the signal handler writes to; the loop reads it.
int signalPipe[2] = {-1, -1};

// SIGUSR1 asks for a summary line; SIGINT and SIGTERM ask to stop.
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGUSR1};

constexpr char STOP_BYTE = 1, SUMMARY_BYTE = 2;

void OnSignal(int signal) {
    // errno is restored because the code this handler interrupts may read it right after.
    const int saved = errno;
    const char byte = signal == SIGUSR1 ? SUMMARY_BYTE : STOP_BYTE;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

// Non-blocking, so an acknowledgement with nothing pending returns at once instead of stalling the
// loop.
TPolledQueue::TPolledQueue() : FHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (FHandle < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

TPolledQueue::~TPolledQueue() {
    // Before the descriptor goes: a worker may still be handing over.
    Close();
    ::close(FHandle);
}

void TPolledQueue::Deliver(std::function<void()> call) {
    // The call is queued before the counter rises, so a loop woken by the eventfd already finds it
    // pending.
    TEventQueue::Deliver(std::move(call));
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FHandle, &one, sizeof one);
}

void TPolledQueue::Acknowledge() {
    uint64_t count;
    // One read resets the eventfd counter to zero, clearing any number of deliveries at once.
    [[maybe_unused]] const ssize_t n = ::read(FHandle, &count, sizeof count);
}

struct TEventLoop::TRequests {
    sigset_t previousMask{};
    sigset_t waitMask{};
};

TEventLoop::TEventLoop() : FRequests(std::make_unique<TRequests>()) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : HANDLED_SIGNALS) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&handled, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &handled, &FRequests->previousMask);
    FRequests->waitMask = FRequests->previousMask;
    // The wait mask is the previous mask with the handled signals let through.
    for (const int signal : HANDLED_SIGNALS) sigdelset(&FRequests->waitMask, signal);
}

TEventLoop::~TEventLoop() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    // Default actions return before the mask is restored, so a signal still pending then takes its
    // default action and does not reach a pipe about to be closed.
    for (const int signal : HANDLED_SIGNALS) ::sigaction(signal, &action, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &FRequests->previousMask, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

// Read and cleared together: several SIGUSR1 before one call give one summary.
bool TEventLoop::TakeSummaryRequest() { return std::exchange(FSummaryAsked, false); }

void TEventLoop::Watch(TWaitHandle handle, std::function<void()> onReady) {
    FWatched.push_back({handle, std::move(onReady)});
}

bool TEventLoop::Wait(TClock::time_point until) {
    const int64_t timeout = MillisecondsUntil(until);
    std::vector<pollfd> fds = {{FQueue.WaitHandle(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    for (const TWatched& w : FWatched) fds.push_back({w.handle, POLLIN, 0});
    // A timeout of 2500 ms becomes 2 s and 500000000 ns.
    const timespec wait{static_cast<time_t>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000000};
    // The stop signals are let in only here, so their handler never
    // interrupts anything but this wait.
    const int ready = ::ppoll(fds.data(), fds.size(), &wait, &FRequests->waitMask);

    char bytes[16];
    bool signalled = false;
    // Reads until the non-blocking pipe is empty; any stop byte makes the wait report a stop, and
    // any summary byte sets the request.
    for (ssize_t n; (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;)
        for (ssize_t i = 0; i < n; ++i) (bytes[i] == SUMMARY_BYTE ? FSummaryAsked : signalled) = true;
    // Acknowledged before processing: a call delivered meanwhile raises the counter again and
    // wakes the next wait, rather than being cleared unseen.
    FQueue.Acknowledge();
    FQueue.ProcessPending();
    // Watched descriptors occupy the slots after the queue and the pipe.
    if (ready > 0)
        for (size_t i = 0; i < FWatched.size(); ++i)
            if (fds[i + 2].revents != 0) FWatched[i].onReady();
    return signalled;
}

}  // namespace zv::cli
