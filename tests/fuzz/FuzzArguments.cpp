// The flasher's command line: the input's NUL-separated pieces as arguments.
// Every refusal says why in one line; every accepted line is usable as parsed.

#include <algorithm>

#include "FuzzSupport.h"
#include "cli/Arguments.h"

using namespace zv::cli;

// Splits the input at each NUL, so non-empty input gives one more argument than it has NULs.
// "write\0-x" gives {"write", "-x"}, and a trailing NUL adds an empty last argument. Empty input
// gives no arguments at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    if (size > 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        for (size_t begin = 0;;) {
            const size_t end = text.find('\0', begin);
            // For the last piece `end` is npos, and substr clamps the length to the rest of the
            // text.
            arguments.push_back(text.substr(begin, end - begin));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
    }
    const TParseResult result = ParseArguments(arguments);
    // The usage text is built once and checked on every run.
    static const std::string usage = UsageText();
    FUZZ_CHECK(usage.starts_with("Usage: usbfwflash") && usage.back() == '\n');
    if (!result.Ok()) {
        FUZZ_CHECK(!result.error.empty());
        // The error line quotes what was given; it stays one line unless the
        // argument itself held a line break.
        const bool givenBreak = std::any_of(arguments.begin(), arguments.end(),
                                            [](const std::string& a) { return a.find('\n') != std::string::npos; });
        FUZZ_CHECK(givenBreak || result.error.find('\n') == std::string::npos);
        return 0;
    }
    const TCliOptions& options = result.options;
    // Any accepted parse had at least one argument, so an empty command line is always refused.
    FUZZ_CHECK(!arguments.empty());
    if (options.command == TCommand::Help || options.command == TCommand::Version) return 0;
    // Other than help and version, the first argument must name the command.
    FUZZ_CHECK(arguments.front() == "list" || arguments.front() == "write" || arguments.front() == "watch");
    FUZZ_CHECK(options.retries >= 0 && options.retries <= MAX_RETRIES);
    FUZZ_CHECK(options.confirmTimeout.count() > 0 && options.confirmTimeout.count() <= 3600 * 1000);
    // A confirmation needs the app started, and a confirm timeout needs a confirmation. A log and
    // a log directory exclude each other, and an expected hash is 64 lowercase hex digits.
    FUZZ_CHECK(!options.confirm || options.startApp);
    FUZZ_CHECK(!options.confirmTimeoutGiven || options.confirm);
    FUZZ_CHECK(!(options.log && options.logDir));
    if (options.expectSha256)
        FUZZ_CHECK(options.expectSha256->size() == 64 &&
                   options.expectSha256->find_first_not_of("0123456789abcdef") == std::string::npos);
    // Serials are non-negative and none repeats.
    for (size_t i = 0; i < options.serials.size(); ++i) {
        FUZZ_CHECK(options.serials[i] >= 0);
        FUZZ_CHECK(std::count(options.serials.begin(), options.serials.end(), options.serials[i]) == 1);
    }
    if (options.image) FUZZ_CHECK(!options.image->empty());
    // Serials come only with write, and JSON output only with list.
    if (options.command != TCommand::Write) FUZZ_CHECK(options.serials.empty());
    if (options.command == TCommand::List) FUZZ_CHECK(!options.image && !options.startApp && !options.report);
    if (options.command != TCommand::List) FUZZ_CHECK(!options.json);
    return 0;
}
