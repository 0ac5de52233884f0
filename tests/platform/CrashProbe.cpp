// A program that dies the ways the crash report is for, with the report
// installed as the front ends install it:
//   crashprobe FOLDER fault|throw|throw-other|overflow|abort
// It logs "line 1" to "line 250" first, more than the report keeps.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/CrashReport.h"

// Outside any namespace and exported, so the backtrace names them.
extern "C" __attribute__((noinline)) void ZvProbeFault() {
    // Not null, which the undefined-behaviour checks would catch first: a
    // page that nothing maps.
    static volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline)) void ZvProbeThrow(const char* what) {
    if (std::strcmp(what, "throw") == 0) throw std::runtime_error("probe failure");
    throw 42;
}

volatile int depth = 0;
extern "C" __attribute__((noinline)) void ZvProbeTouch(volatile char* frame) { frame[1] = frame[0]; }
// Deeper until the stack runs out: a frame that is used after the call, so
// the recursion stays one.
__attribute__((noinline)) int ZvProbeRecurse(int n) {
    volatile char frame[512];
    frame[0] = static_cast<char>(n);
    depth = depth + 1;
    const int deeper = depth > -1 ? ZvProbeRecurse(n + 1) : 0;
    ZvProbeTouch(frame);
    return deeper + frame[1];
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crashprobe FOLDER fault|throw|throw-other|overflow|abort\n");
        return 2;
    }
    zv::InstallCrashReport("crashprobe", argv[1]);
    for (int i = 1; i <= 250; ++i) zv::KeepCrashLogLine("line " + std::to_string(i) + "\n");
    const std::string action = argv[2];
    if (action == "fault") ZvProbeFault();
    if (action == "throw" || action == "throw-other") ZvProbeThrow(action.c_str());
    if (action == "overflow") return ZvProbeRecurse(0);
    if (action == "abort") std::abort();
    return 1;
}
