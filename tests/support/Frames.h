/*
 * Gathers one serial's write events from a trace into a single byte stream, with a parallel array
 * that gives each byte the time of the write that carried it, then splits the stream by header
 * lengths. WrittenAtOnce uses those frames to check that sector writes to several devices
 * overlapped in time. CountEvents tallies trace events of one kind for one serial.
 */
#pragma once
// The bootloader frames a device received, read back from the simulator's
// trace: every write call's bytes joined and cut at each frame's length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "flashing/Frames.h"
#include "support/TraceReader.h"

namespace zv::testing_support {

struct TSentFrame {
    TFrameHeader header;
    std::vector<uint8_t> bytes;
    uint64_t micros;  // when its last chunk went out
};

inline std::vector<TSentFrame> SentFrames(const std::filesystem::path& tracePath, const std::string& serial) {
    std::vector<uint8_t> stream;
    std::vector<uint64_t> times;
    for (const auto& event : zvsim::LoadTrace(tracePath)) {
        if (event.serial != serial || event.kind != "write") continue;
        stream.insert(stream.end(), event.bytes.begin(), event.bytes.end());
        // One timestamp is pushed per byte, so times[i] is always the micros of the write that
        // carried stream byte i.
        times.insert(times.end(), event.bytes.size(), event.micros);
    }
    std::vector<TSentFrame> frames;
    size_t pos = 0;
    // A trailing partial header ends the loop; pos never passes stream.size(), so the subtraction
    // cannot wrap.
    while (stream.size() - pos >= FRAME_HEADER_SIZE) {
        const TFrameHeader header = ReadFrameHeader(std::span<const uint8_t>(stream.data() + pos, FRAME_HEADER_SIZE));
        // A length under the header size would leave pos stuck (a length of 0 would loop forever),
        // so parsing stops there; a frame cut short at the end of the stream is dropped as well.
        if (header.length < FRAME_HEADER_SIZE || stream.size() - pos < header.length) break;
        frames.push_back({header,
                          std::vector<uint8_t>(stream.begin() + static_cast<long>(pos),
                                               stream.begin() + static_cast<long>(pos + header.length)),
                          times[pos + header.length - 1]});
        pos += header.length;
    }
    return frames;
}

// Whether the devices were written at once: every one got its first part
// before any got its last.
inline ::testing::AssertionResult WrittenAtOnce(const std::filesystem::path& tracePath,
                                                const std::vector<std::string>& serials) {
    // lastFirst becomes the latest first-part time over all devices, and firstLast the earliest
    // last-part time.
    uint64_t lastFirst = 0, firstLast = UINT64_MAX;
    for (const std::string& serial : serials) {
        std::vector<uint64_t> parts;
        for (const auto& f : SentFrames(tracePath, serial))
            if (f.header.command == CMD_WRITE_SECTOR || f.header.command == CMD_WRITE_SECTOR_V2)
                parts.push_back(f.micros);
        if (parts.empty()) return ::testing::AssertionFailure() << serial << " got no part";
        lastFirst = std::max(lastFirst, parts.front());
        firstLast = std::min(firstLast, parts.back());
    }
    // The comparison is strict, so equal times fail. A with parts at 100..500 and B at 200..600
    // gives 200 < 500, a success.
    if (lastFirst < firstLast) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "one device got its last part before another got its first";
}

inline size_t CountEvents(const std::filesystem::path& tracePath, const std::string& serial, const std::string& kind) {
    size_t count = 0;
    // The bool adds 1 for a match and 0 otherwise.
    for (const auto& event : zvsim::LoadTrace(tracePath)) count += event.serial == serial && event.kind == kind;
    return count;
}

}  // namespace zv::testing_support
