// The native Windows window under a full hub, as a program: usbfwloader.exe
// started from a scratch folder with automatic writing and the log file on,
// over the real binding and zero-latency simulated devices. The built-in
// image is written into one device, then into N at once (32 unless named;
// half on each library). Each write's time comes from the day's records
// (Logs\YYYYMMDD.jsonl), which the window writes as every attempt ends.
//
//   bench-window [N]
//
// A lone device is written once on each library, since a write over FTDI
// takes longer than one over the maker's library; each of the N is compared
// with the lone device of its own library. For N at once also how long the
// window takes to answer a message while they write (WM_NULL every 5 ms,
// round trip), which a user feels as a sluggish window.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "BenchSupport.h"
#include "core/Settings.h"
#include "core/WriteRecord.h"
#include "form/FormDescription.h"
#include "form/FormTexts.h"
#include "platform/windows/Wide.h"

using namespace zv;
using namespace std::chrono;

namespace {

constexpr milliseconds kProbeInterval{5};
// Far past any write of the built-in image, and past any stall of the machine.
constexpr seconds kCaseDeadline{300};
// A window that has not answered by then is counted as answering then.
constexpr DWORD kAnswerTimeoutMs = 5000;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench-window: %s\n", what.c_str());
    std::exit(1);
}

// The loader as a child: ended at once if the benchmark leaves it running.
class TLoader {
public:
    explicit TLoader(const std::filesystem::path& exe) {
        std::wstring line = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, exe.parent_path().c_str(),
                            &startup, &FInfo))
            Fail("cannot start " + Utf8(exe.wstring()) + ": " + SystemErrorText(GetLastError()));
        CloseHandle(FInfo.hThread);
    }
    ~TLoader() {
        if (Running()) TerminateProcess(FInfo.hProcess, 1);
        CloseHandle(FInfo.hProcess);
    }
    bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it has not ended in time.
    int Wait(milliseconds timeout) const {
        if (WaitForSingleObject(FInfo.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(FInfo.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION FInfo{};
};

HWND FindLoaderWindow() { return FindWindowW(Wide(FORM_CLASS_NAME).c_str(), Wide(WINDOW_CAPTION).c_str()); }

// The whole lines of the records file, each one attempt.
std::vector<nlohmann::json> ReadRecords(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<nlohmann::json> records;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
    return records;
}

struct TCaseResult {
    bench::TLibraryTimes writes;
    double answerP50Ms = 0, answerP99Ms = 0;
    // The longest wait for an answer, when it began (from the window's
    // appearance) and how many writes had ended by then.
    double answerMaxMs = 0, answerMaxAtS = 0;
    size_t answerMaxAfterWrites = 0;
};

// `devices` at once, alternating between the libraries from `first` (HubJson).
TCaseResult WriteThroughWindow(const std::filesystem::path& loaderExe, int devices, int first) {
    bench::TBenchWorld world(bench::HubJson(devices, first));
    const std::filesystem::path folder = world.dir / "loader";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(loaderExe, folder / "usbfwloader.exe");
    // Automatic writing and the log file on; the application is not started.
    std::ofstream(folder / SETTINGS_FILE_NAME, std::ios::binary) << "[COMMON]\r\nMainForm=10,10,700,500,1,165,1,0\r\n";
    const std::filesystem::path records = folder / "Logs" / DailyRecordFileName(system_clock::now());

    if (FindLoaderWindow()) Fail("another loader's window is open");
    const TLoader loader(folder / "usbfwloader.exe");
    const auto deadline = steady_clock::now() + kCaseDeadline;
    HWND window = nullptr;
    TCaseResult result;
    std::vector<double> answerMs;
    steady_clock::time_point appeared;
    std::vector<nlohmann::json> done;
    auto nextLook = steady_clock::now();
    while (true) {
        if (steady_clock::now() >= deadline)
            Fail(std::to_string(done.size()) + " of " + std::to_string(devices) + " writes ended in time");
        if (!loader.Running()) Fail("the loader ended before its writes");
        if (!window) window = FindLoaderWindow();
        if (window) {
            const auto sent = steady_clock::now();
            if (answerMs.empty()) appeared = sent;
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &ignored);
            const double ms = bench::Seconds(steady_clock::now() - sent) * 1000;
            answerMs.push_back(ms);
            if (ms > result.answerMaxMs) {
                result.answerMaxMs = ms;
                result.answerMaxAtS = bench::Seconds(sent - appeared);
                result.answerMaxAfterWrites = done.size();
            }
        }
        if (steady_clock::now() >= nextLook) {
            done = ReadRecords(records);
            if (done.size() >= static_cast<size_t>(devices)) break;
            nextLook = steady_clock::now() + milliseconds(100);
        }
        std::this_thread::sleep_for(kProbeInterval);
    }
    for (const nlohmann::json& record : done) {
        if (!record.is_object()) Fail("a record that is no JSON object in " + Utf8(records.wstring()));
        const bool ftdi = record.value("library", "") == "ftdi";
        if (record.value("outcome", "") != OUTCOME_WRITTEN)
            Fail("device " + std::to_string(record.value("serial", 0)) + " (" + record.value("library", "?") +
                 ") was not written: " + record.value("result", "?"));
        result.writes.Add(ftdi, record.value("elapsedMs", 0));
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (loader.Wait(seconds(30)) != 0) Fail("the loader did not end normally after its window was closed");
    result.answerP50Ms = bench::Percentile(answerMs, 0.50);
    result.answerP99Ms = bench::Percentile(answerMs, 0.99);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int devices = bench::HubSize(argc, argv, "bench-window");
    bench::UseSimulatorLibraries(argv);
    const std::filesystem::path loaderExe = ExecutableFolder() / "usbfwloader.exe";
    if (!std::filesystem::exists(loaderExe)) Fail(Utf8(loaderExe.wstring()) + " is not built");

    const double ftdiAlone = WriteThroughWindow(loaderExe, 1, 0).writes.ftdiMs.at(0);
    const double omAlone = WriteThroughWindow(loaderExe, 1, 1).writes.omMs.at(0);
    std::printf("one device    write ftdi %.0f ms, om %.0f ms\n", ftdiAlone, omAlone);
    const TCaseResult many = WriteThroughWindow(loaderExe, devices, 0);
    if (many.writes.ftdiMs.empty() || many.writes.omMs.empty()) Fail("the hub's records name one library only");
    const double ratio = bench::HubRatio(many.writes, ftdiAlone, omAlone);
    std::printf(
        "%d at once   write median ftdi %s, om %s  ratio to one %.3f | window answers p50 %.2f ms p99 %.2f ms, "
        "at most %.0f ms (%.1f s after it appeared, %zu writes ended)\n",
        devices, bench::Spread(many.writes.ftdiMs).c_str(), bench::Spread(many.writes.omMs).c_str(), ratio,
        many.answerP50Ms, many.answerP99Ms, many.answerMaxMs, many.answerMaxAtS, many.answerMaxAfterWrites);
    std::printf("ratio%d=%.3f answer_p99_ms=%.2f\n", devices, ratio, many.answerP99Ms);
    return 0;
}
