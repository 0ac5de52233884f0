// The device channel over the real binding, against simulated devices; the
// simulator's trace shows what reached the library and when.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/Bytes.h"
#include "support/SimWorld.h"
#include "support/TraceReader.h"
#include "transport/Channel.h"
#include "transport/DriverLibraries.h"

namespace zv {
namespace {

using testing_support::TSimWorld;

// Each test binds the real driver libraries first and then reads what the simulator traced.
class ChannelTest : public testing::Test {
protected:
    void SetUp() override {
        std::string omName;
        const TBindingResult bound = BindDriverLibraries(omName);
        // Both libraries must bind; the library name written into omName is not checked.
        ASSERT_TRUE(bound.ftdiBound && bound.omBound);
    }
    // Rereads the whole trace on each call, so it holds every event of the world so far, for all
    // devices, filtered to one kind.
    static std::vector<zvsim::TTraceEvent> Events(const TSimWorld& world, const std::string& kind) {
        std::vector<zvsim::TTraceEvent> selected;
        for (auto& e : zvsim::LoadTrace(world.trace.string()))
            if (e.kind == kind) selected.push_back(e);
        return selected;
    }
};

// The channel moves bytes only; the tests lay out the two frames they send.
constexpr uint32_t kFrameHeader = 14;

// Layout: total length at 0, header length at 2, command at 4, param at 6, address at 8, checksum
// at 12, then the payload as 0xFF bytes. Frame(7, 10, 0xA000, 512) is 14 + 512 = 526 bytes long.
std::vector<uint8_t> Frame(uint16_t command, uint16_t param, uint32_t address, size_t payload) {
    std::vector<uint8_t> frame(kFrameHeader + payload, 0xFF);
    WriteU16(frame.data(), static_cast<uint16_t>(frame.size()));
    WriteU16(frame.data() + 2, kFrameHeader);
    WriteU16(frame.data() + 4, command);
    WriteU16(frame.data() + 6, param);
    WriteU32(frame.data() + 8, address);
    // The checksum field is zeroed before FrameChecksum runs, so the sum covers the frame with
    // that field empty.
    WriteU16(frame.data() + 12, 0);
    WriteU16(frame.data() + 12, FrameChecksum(frame.data(), static_cast<uint16_t>(frame.size())));
    return frame;
}

// One device per library with the same versions, so a test can loop over both transports.
const char* kDevices = R"({"devices": [
  {"serial": "301", "library": "ftdi", "firmware": "ZVMB-3.2", "bootloader": "ZVMB-1.04"},
  {"serial": "302", "library": "om", "firmware": "ZVMB-3.2", "bootloader": "ZVMB-1.04"}]})";

TEST_F(ChannelTest, WritesGoOutIn64ByteChunksWithPausesBetween) {
    TSimWorld world(kDevices);
    for (auto [serial, index, transport] :
         {std::tuple{"301", int16_t{-1}, TRANSPORT_FTDI}, std::tuple{"302", int16_t{0}, TRANSPORT_OM}}) {
        TDevEntry device(serial, index, transport);
        ASSERT_TRUE(ChannelOpen(device)) << serial;
        std::vector<uint8_t> bytes(65, 0xA5);
        // 64 bytes go out as one chunk, 65 as 64 and 1, and 0 as none; with the frame's 9 chunks
        // that gives the 1 + 2 + 9 writes expected below.
        EXPECT_TRUE(ChannelWrite(device, bytes.data(), 64));
        EXPECT_TRUE(ChannelWrite(device, bytes.data(), 65));
        EXPECT_TRUE(ChannelWrite(device, bytes.data(), 0));
        const auto frame = Frame(7, 10, 0xA000, 512);  // a write of one part
        EXPECT_TRUE(ChannelWrite(device, frame.data(), static_cast<uint32_t>(frame.size())));
        ChannelClose(device);

        std::vector<zvsim::TTraceEvent> writes;
        for (auto& e : Events(world, "write"))
            if (e.serial == serial) writes.push_back(e);
        ASSERT_EQ(writes.size(), 1u + 2u + 9u) << serial;
        EXPECT_EQ(writes[0].count, 64u);
        EXPECT_EQ(writes[1].count, 64u);
        EXPECT_EQ(writes[2].count, 1u);
        // The pause also falls between the two chunks of a single 65-byte write.
        EXPECT_GE(writes[2].micros - writes[1].micros, 1000u);
        // The frame: eight chunks of 64 and one of 14, at least 1 ms apart.
        for (size_t i = 3; i < writes.size(); ++i) {
            // 526 = 8 * 64 + 14, so only the last chunk is short.
            EXPECT_EQ(writes[i].count, i + 1 < writes.size() ? 64u : 14u);
            if (i > 3) {
                EXPECT_GE(writes[i].micros - writes[i - 1].micros, 1000u) << "chunk " << i - 3;
            }
        }
        std::vector<uint8_t> sent;
        for (size_t i = 3; i < writes.size(); ++i)
            sent.insert(sent.end(), writes[i].bytes.begin(), writes[i].bytes.end());
        // Joined together, the chunks are exactly the frame, so nothing is reordered or dropped.
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), frame.begin(), frame.end()));
    }
}

TEST_F(ChannelTest, AChunkAcceptedInPartFailsTheWriteAtOnce) {
    // The device takes only 10 bytes of the second chunk; of the four chunks for 200 bytes (64,
    // 64, 64, 8), the last two are never sent.
    TSimWorld world(R"({"devices": [{"serial": "311", "library": "ftdi",
        "faults": [{"kind": "partialChunk", "write": 2, "bytes": 10}]}]})");
    TDevEntry device("311", -1, TRANSPORT_FTDI);
    ASSERT_TRUE(ChannelOpen(device));
    std::vector<uint8_t> bytes(200, 1);
    EXPECT_FALSE(ChannelWrite(device, bytes.data(), 200));
    ChannelClose(device);
    const auto writes = Events(world, "write");
    ASSERT_EQ(writes.size(), 2u);  // the rest was never offered
    EXPECT_EQ(writes[1].count, 10u);
}

TEST_F(ChannelTest, FtdiReadsTakeWhatHasArrivedUpToTheBuffer) {
    // The 9 characters of version text plus 191 filler characters make a 200-byte reply.
    const std::string reply200 = "ZVOM-3.2 " + std::string(191, 'x');
    TSimWorld world(R"({"devices": [
      {"serial": "321", "library": "ftdi", "mode": "application", "versionReply": ")" +
                    reply200 + R"("},
      {"serial": "322", "library": "ftdi", "mode": "application", "firmware": "ZVOM-3.2",
       "faults": [{"kind": "split", "reply": 1, "command": "text", "bytes": 5, "gapMs": 200}]}]})");
    // 16 characters, the length passed to the writes below.
    const std::string query = "FL_READ_VERSION$";
    {
        TDevEntry device("321", -1, TRANSPORT_FTDI);
        ASSERT_TRUE(ChannelOpen(device));
        ASSERT_TRUE(ChannelWrite(device, reinterpret_cast<const uint8_t*>(query.data()), 16));
        std::array<uint8_t, 101> buffer{};
        // The read stops at the 100 bytes asked for even though 200 came; the second read takes
        // the rest, and the 101st buffer byte is never written.
        ASSERT_EQ(ChannelRead(device, buffer.data(), 100, 2000), 100u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), reply200.substr(0, 100));
        ASSERT_EQ(ChannelRead(device, buffer.data(), 100, 2000), 100u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), reply200.substr(100));
        // With only 20 ms allowed and nothing left on the device, the read returns 0.
        EXPECT_EQ(ChannelRead(device, buffer.data(), 100, 20), 0u);  // nothing more
        ChannelClose(device);
    }
    {
        // Two parts 200 ms apart come back as two reads.
        TDevEntry device("322", -1, TRANSPORT_FTDI);
        ASSERT_TRUE(ChannelOpen(device));
        ASSERT_TRUE(ChannelWrite(device, reinterpret_cast<const uint8_t*>(query.data()), 16));
        std::array<uint8_t, 101> buffer{};
        // The first read returns the 5 bytes that had arrived instead of waiting the full 2000 ms
        // for more, so a read does not wait to fill its buffer.
        ASSERT_EQ(ChannelRead(device, buffer.data(), 100, 2000), 5u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "ZVOM-");
        ASSERT_EQ(ChannelRead(device, buffer.data(), 100, 2000), 3u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "3.2");
        ChannelClose(device);
    }
}

TEST_F(ChannelTest, TheOpenKeyIsTheSerialNumberPrintedAgain) {
    TSimWorld world(R"({"devices": [
      {"serial": "-1", "library": "ftdi"}, {"serial": "007", "library": "ftdi"}, {"serial": "0042", "library": "om"}]})");
    TDevEntry notANumber("FT4X2Q", -1, TRANSPORT_FTDI);
    // A serial that is not a number parses to -1.
    ASSERT_EQ(notANumber.serialNumber, -1);
    EXPECT_TRUE(ChannelOpen(notANumber));  // reaches the device whose serial is "-1"
    ChannelClose(notANumber);
    // "007" parses to 7, and 7 printed again is "7", which no device carries, so the open fails
    // and the handle stays null.
    TDevEntry leadingZeros("007", -1, TRANSPORT_FTDI);
    EXPECT_FALSE(ChannelOpen(leadingZeros));
    EXPECT_EQ(leadingZeros.ftHandle, nullptr);
    TDevEntry om("0042", 0, TRANSPORT_OM);
    // In the same way, "0042" becomes "42" on the om side.
    EXPECT_FALSE(ChannelOpen(om));
    EXPECT_EQ(om.omHandle, 0u);
    const auto opens = Events(world, "open");
    // Only the open that matched a device appears in the simulator's trace.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].serial, "-1");
}

TEST_F(ChannelTest, CloseOnAClosedChannelCallsNothing) {
    TSimWorld world(kDevices);
    for (auto [serial, index, transport] :
         {std::tuple{"301", int16_t{-1}, TRANSPORT_FTDI}, std::tuple{"302", int16_t{0}, TRANSPORT_OM}}) {
        TDevEntry device(serial, index, transport);
        // Closing before any open leaves both handles unset.
        ChannelClose(device);
        EXPECT_EQ(device.ftHandle, nullptr);
        EXPECT_EQ(device.omHandle, 0u);
        ASSERT_TRUE(ChannelOpen(device));
        EXPECT_TRUE(transport == TRANSPORT_FTDI ? device.ftHandle != nullptr : device.omHandle != 0);
        ChannelClose(device);
        EXPECT_EQ(device.ftHandle, nullptr);
        EXPECT_EQ(device.omHandle, 0u);
        // A second close after a real one does nothing further.
        ChannelClose(device);
        // A closed channel neither writes nor reads.
        const uint8_t byte = 0;
        EXPECT_FALSE(ChannelWrite(device, &byte, 1));
        uint8_t buffer[4] = {7, 7, 7, 7};
        EXPECT_EQ(ChannelRead(device, buffer, 4, 10), 0u);
        // A failed read leaves the buffer untouched.
        EXPECT_EQ(buffer[0], 7);
    }
    // One close per device: the closes made on a closed channel reach nothing.
    EXPECT_EQ(Events(world, "close").size(), 2u);
}

TEST_F(ChannelTest, AFrameAndItsReplyOverEitherLibrary) {
    TSimWorld world(kDevices);
    for (auto [serial, index, transport] :
         {std::tuple{"301", int16_t{-1}, TRANSPORT_FTDI}, std::tuple{"302", int16_t{0}, TRANSPORT_OM}}) {
        TDevEntry device(serial, index, transport);
        ASSERT_TRUE(ChannelOpen(device));
        // Header only with no payload, so 14 bytes are sent.
        const auto frame = Frame(4, 10, 0, 0);  // the firmware version query
        ASSERT_TRUE(ChannelWrite(device, frame.data(), kFrameHeader));
        std::array<uint8_t, 1024> reply{};
        const uint32_t received = ChannelRead(device, reply.data(), static_cast<uint32_t>(reply.size()), 100);
        // One whole reply: its header, status 128 and the text with its zero.
        ASSERT_EQ(received, kFrameHeader + 9) << serial;
        // The reply carries its own length at offset 0, the same layout Frame writes.
        EXPECT_EQ(ReadU16(reply.data()), received);
        EXPECT_EQ(ReadU16(reply.data() + 4), 128);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + kFrameHeader)), "ZVMB-3.2");
        ChannelClose(device);
    }
}

// A driver that says it read more than it was asked for (and stored) gives
// the caller no bytes beyond those: the rest of the buffer is not a reply.
TEST_F(ChannelTest, AReadGivesNoBytesTheDriverDidNotStore) {
    // Saved so the real entry points are restored before the checks; with a faked handle the read
    // never goes through ChannelOpen.
    const TFtdiEntryPoints bound = Ftdi;
    Ftdi.FT_GetStatus = [](ftdi::FT_HANDLE, ftdi::DWORD* rx, ftdi::DWORD* tx, ftdi::DWORD* events) {
        *rx = 5;
        *tx = *events = 0;
        return ftdi::FT_OK;
    };
    // Claims 40 bytes more than the count it was given.
    Ftdi.FT_Read = [](ftdi::FT_HANDLE, void* buffer, ftdi::DWORD count, ftdi::DWORD* read) {
        std::memset(buffer, 'r', count);
        *read = count + 40;
        return ftdi::FT_OK;
    };
    TDevEntry device("301", -1, TRANSPORT_FTDI);
    int handle = 0;
    // Any non-null handle makes the channel look open.
    device.ftHandle = &handle;
    std::array<uint8_t, 100> buffer{};
    const uint32_t received = ChannelRead(device, buffer.data(), static_cast<uint32_t>(buffer.size()), 100);
    device.ftHandle = nullptr;
    Ftdi = bound;
    EXPECT_EQ(received, 5u);
    // Only 5 bytes were reported waiting, so FT_Read was asked for 5, and byte 5 keeps its zero
    // despite the driver's larger count.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), std::string("rrrrr") + '\0');

    // The maker library may count up to the capacity: what it did not store
    // reads as zeros, never as the bytes of an earlier reply.
    const TOmEntryPoints omBound = Om;
    // Stores 3 bytes but reports the full capacity.
    Om.OM_ReadNotTimeOut = [](OM_HANDLE, void* bytes, uint32_t capacity, uint32_t* count) {
        std::memset(bytes, 'o', 3);
        *count = capacity;
        return OM_OK;
    };
    TDevEntry om("302", 0, TRANSPORT_OM);
    om.omHandle = 77;
    // Filled with x, so any byte that was not zeroed would show.
    buffer.fill('x');
    const uint32_t omReceived = ChannelRead(om, buffer.data(), 14, 100);
    om.omHandle = 0;
    Om = omBound;
    EXPECT_EQ(omReceived, 14u);
    // Bytes 3 to 13 read as zeros, and byte 14, beyond the 14 asked for, keeps its x.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 15), "ooo" + std::string(11, '\0') + "x");
}

}  // namespace
}  // namespace zv
