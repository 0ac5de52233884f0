// usbfwflash: the loader's core driven from a terminal, for production lines,
// scripts and machines without a display.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Flasher.h"
#include "core/Storage.h"
#include "platform/Console.h"
#include "platform/CrashReport.h"
#include "platform/Runtime.h"
#include "platform/Tick.h"
#include "platform/Version.h"

int main(int argc, char** argv) {
    using namespace zv::cli;
    // Reports go where the daily logs would: the loader's log folder, or the
    // one --log-dir names once the arguments are read.
    zv::InstallCrashReport("usbfwflash", zv::StandardStorage(zv::ExecutableFolder()).logFolder);
    zv::PrepareConsole();
    // A flasher left in the background must keep its 1 ms pauses (Windows 11);
    // where the system refuses, the writes still run, only slower.
    zv::KeepTimerResolutionWhenHidden();
    std::vector<std::string> arguments = zv::ProgramArguments(argc, argv);
    const TParseResult parsed = ParseArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!parsed.Ok()) {
        std::fprintf(stderr, "usbfwflash: %s\n\n%s", parsed.error.c_str(), UsageText());
        return 2;
    }
    if (parsed.options.command == TCommand::Help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (parsed.options.command == TCommand::Version) {
        std::printf("usbfwflash %s\n", zv::LoaderVersion());
        return 0;
    }
    std::filesystem::path crashFolder = zv::StandardStorage(zv::ExecutableFolder()).logFolder;
    if (parsed.options.logDir) {
        std::error_code ignored;
        crashFolder = std::filesystem::absolute(*parsed.options.logDir, ignored);
        if (crashFolder.empty()) crashFolder = *parsed.options.logDir;
        zv::SetCrashReportFolder(crashFolder);
    }
    if (const auto report = zv::TakeLastCrashReport(crashFolder, "usbfwflash"))
        std::fprintf(stderr, "usbfwflash: the last run crashed; report: %s\n", report->string().c_str());
    const char* term = std::getenv("TERM");
    const bool terminal = zv::IsTerminal(stdout) && !(term && std::strcmp(term, "dumb") == 0);
    try {
        TFlasher flasher(parsed.options, stdout, stderr, terminal);
        return flasher.Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "usbfwflash: %s\n", error.what());
        return 1;
    }
}
