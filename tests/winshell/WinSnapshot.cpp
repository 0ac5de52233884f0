// Pictures the native window once the simulated world it runs on shows one
// device written, one being written and one waiting for a replug, as the
// screen shows it, into a BMP file: the picture a newcomer or a reviewer
// looks at. scripts/screenshot windows runs it under Wine on its own display.
//
//   winsnapshot LOADER.exe OUTPUT.bmp
//
// LOADER.exe is a copy whose folder holds its settings; the simulator's
// libraries and world come from the environment, as for the loader itself.

#include <chrono>
#include <cstdio>
#include <thread>

#include "WindowDriver.h"
#include "core/LoaderCore.h"
#include "flashing/FlashPlan.h"
#include "flashing/Frames.h"
#include "flashing/WriteOutcome.h"
#include "support/Process.h"

using namespace zv;
using namespace zv::testing_support;
using namespace std::chrono_literals;

namespace {

// One panel each: finished, halfway, and asking for a replug.
bool Composed(const TLoaderWindow& window) {
    static const std::string written = DescribeWrite(WRITE_OK, STATUS_OK, 0, "").status;
    bool done = false, writing = false, replug = false;
    for (const TDevicePanelWindow& panel : window.Panels()) {
        const std::string status = panel.Status();
        const int progress = panel.Progress();
        done |= status == written;
        writing |= status != written && progress >= 40 && progress < 100;
        replug |= status == STATUS_REPLUG;
    }
    return done && writing && replug;
}

int Fail(const char* what) {
    std::fprintf(stderr, "winsnapshot: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: winsnapshot LOADER.exe OUTPUT.bmp\n");
        return 2;
    }
    if (TLoaderWindow::Find(0ms)) return Fail("another loader's window is open");
    TProcess loader({argv[1]});
    const TLoaderWindow window = TLoaderWindow::Find(60s);
    if (!window) return Fail("the loader's window did not appear");
    try {
        if (!WaitUntil([&] { return Composed(window); }, 60s))
            return Fail("the devices did not reach the pictured states");
        // The last texts set are drawn with the window's next paint.
        std::this_thread::sleep_for(300ms);
        const auto picture = window.Capture();
        if (!picture) return Fail("the window cannot be read from the screen");
        if (!picture->SaveBmp(argv[2])) return Fail("cannot write the picture");
    } catch (const TWindowHung& e) {
        return Fail(e.what());
    }
    window.Post(WM_CLOSE);
    if (loader.Wait(30s) != 0) return Fail("the loader did not end normally after its window was closed");
    std::printf("%s\n", argv[2]);
    return 0;
}
