// The window endpoint's lines: whatever a client writes, each message handed
// over reads the same once written back as a line.

#include <algorithm>

#include "FuzzSupport.h"
#include "platform/MessageEndpoint.h"

using namespace zv;

namespace {

// The number a token spells as std::to_string writes it: no plus sign, no
// leading zeros, no "-0".
std::string Canonical(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    while (token.size() > 1 && token.front() == '0') token.remove_prefix(1);
    if (token == "0") negative = false;
    return (negative ? "-" : "") + std::string(token);
}

// The blank-separated tokens of a line, blanks as the C library knows them.
std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    for (size_t pos = 0; pos < line.size();) {
        if (blank(line[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < line.size() && !blank(line[end])) ++end;
        tokens.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TWindowMessage> messages;
    HandWindowMessages(text, [&messages](const TWindowMessage& message) { messages.push_back(message); });

    // Only complete lines count, each on its own.
    size_t lines = 0, parsed = 0;
    for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        ++lines;
        TWindowMessage message;
        const std::string line = text.substr(begin, end - begin);
        if (ParseWindowMessage(line, message)) {
            FUZZ_CHECK(parsed < messages.size() && messages[parsed] == message);
            // The numbers are the ones written, not a type's limit or a wrapped value.
            const std::vector<std::string_view> tokens = Tokens(line);
            FUZZ_CHECK(tokens.size() == 3);
            FUZZ_CHECK(Canonical(tokens[0]) == std::to_string(message.msg));
            FUZZ_CHECK(Canonical(tokens[1]) == std::to_string(message.wParam));
            FUZZ_CHECK(Canonical(tokens[2]) == std::to_string(message.lParam));
            ++parsed;
        }
    }
    FUZZ_CHECK(parsed == messages.size() && messages.size() <= lines);

    // Written back, one line each, they read the same.
    const std::string written = WindowMessagesText(messages);
    FUZZ_CHECK(static_cast<size_t>(std::count(written.begin(), written.end(), '\n')) == messages.size());
    FUZZ_CHECK(written.empty() || written.back() == '\n');
    std::vector<TWindowMessage> again;
    HandWindowMessages(written, [&again](const TWindowMessage& m) { again.push_back(m); });
    FUZZ_CHECK(again == messages);

    // A line that is not complete is never handed over.
    if (text.find('\n') == std::string::npos) FUZZ_CHECK(messages.empty());
    return 0;
}
