// Injected faults: which reply, open, read, write or listing they hit and what they do to it.

#include <atomic>
#include <sstream>

#include "Faults.h"

namespace zvsim::test {
namespace {

TEST_F(Faults, DropCountsRepliesOfOneCommandOverSeveralReplies) {
    // Only command 11 is counted: its first reply goes through, its second and third are dropped,
    // and its fourth is answered again.
    FT_HANDLE h = Device(R"([{"kind": "drop", "reply": 2, "command": 11, "count": 2}])");
    EXPECT_EQ(Exchange(h, Query(11)).status, 128);
    // A command-12 reply in between leaves the command-11 count where it was.
    EXPECT_EQ(Exchange(h, Query(12)).status, 128);  // another command does not count
    Send(h, Query(11));
    Send(h, Query(11));
    // Both queries sent above go unanswered, since the count covers two replies.
    EXPECT_TRUE(Receive(h, 14).empty());
    EXPECT_EQ(Exchange(h, Query(11)).status, 128);
    Ftdi().FT_Close(h);
}

TEST_F(Faults, ShortenKeepsTheFirstBytes) {
    // The first rule keeps 5 of the 23 bytes; the second has no byte count and keeps half, 23 / 2
    // = 11.
    FT_HANDLE h = Device(R"([{"kind": "shorten", "reply": 1, "bytes": 5}, {"kind": "shorten", "reply": 2}])");
    Send(h, Query(4));
    EXPECT_EQ(Receive(h, 23).size(), 5u);
    Send(h, Query(4));
    EXPECT_EQ(Receive(h, 23).size(), 11u);  // half by default
    Ftdi().FT_Close(h);
}

TEST_F(Faults, CorruptFlipsStatusAndPayload) {
    FT_HANDLE h = Device(R"([{"kind": "corrupt", "reply": 1}])");
    Send(h, Query(4));
    const TReply reply = Parse(Receive(h, 23));
    // The status is flipped (128 ^ 0xFF = 127) and so is the payload's first byte, while the
    // length and param stay, so the checksum no longer matches.
    EXPECT_EQ(reply.status, 127);
    EXPECT_EQ(reply.length, 23);
    EXPECT_EQ(reply.param, 10);
    EXPECT_FALSE(reply.checksumOk);
    EXPECT_EQ(reply.payload[0], static_cast<uint8_t>('Z' ^ 0xFF));
    Ftdi().FT_Close(h);
}

TEST_F(Faults, WrongEchoAddsOneToTheParam) {
    FT_HANDLE h = Device(R"([{"kind": "wrongEcho", "reply": 1}])");
    // The query's param 4 comes back as 5, and the checksum still matches because it covers the
    // changed byte.
    const TReply reply = Exchange(h, Frame(1, 4, 0x4000));
    EXPECT_EQ(reply.status, 128);
    EXPECT_EQ(reply.param, 5);
    EXPECT_TRUE(reply.checksumOk);
    Ftdi().FT_Close(h);
}

TEST_F(Faults, SplitSendsTheRestAfterTheGap) {
    FT_HANDLE h = Device(R"([{"kind": "split", "reply": 1, "bytes": 6, "gapMs": 80}])");
    Send(h, Query(11));
    const auto start = std::chrono::steady_clock::now();
    // Six bytes are queued at once; the rest follows after the 80 ms gap.
    EXPECT_EQ(Queued(h), 6u);
    // 500 ms time-outs let the read wait through the gap; the 70 ms bound leaves room for timer
    // slack.
    Ftdi().FT_SetTimeouts(h, 500, 500);
    EXPECT_EQ(Parse(Receive(h, 14)).status, 128);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 70ms);
    Ftdi().FT_Close(h);
}

TEST_F(Faults, TextRepliesCountSeparately) {
    OneDevice(R"("mode": "application", "firmware": "ZVOM-3.2",
                 "faults": [{"kind": "corrupt", "reply": 2, "command": "text"}])");
    FT_HANDLE h = OpenFtdi();
    // Text replies have their own count: the first version answer is clean and the second, reply 2
    // of the text kind, has its first byte flipped.
    Send(h, Text("FL_READ_VERSION$FL_READ_VERSION$"));
    EXPECT_EQ(AsText(Receive(h, 8)), "ZVOM-3.2");
    const TBytes second = Receive(h, 8);
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[0], static_cast<uint8_t>('Z' ^ 0xFF));
    Ftdi().FT_Close(h);
}

TEST_F(Faults, PartialChunkAcceptsOnlySomeBytes) {
    FT_HANDLE h = Device(R"([{"kind": "partialChunk", "write": 2, "bytes": 3}])");
    const TBytes frame = Query(11);
    DWORD written = 0;
    ASSERT_EQ(Ftdi().FT_Write(h, const_cast<uint8_t*>(frame.data()), 8, &written), FT_OK);
    // The first write of 8 bytes is taken whole; the second write of 6 is cut to 3 bytes.
    EXPECT_EQ(written, 8u);
    ASSERT_EQ(Ftdi().FT_Write(h, const_cast<uint8_t*>(frame.data() + 8), 6, &written), FT_OK);
    EXPECT_EQ(written, 3u);
    // Only 11 of the 14 bytes have arrived, so the device does not answer yet.
    EXPECT_TRUE(Receive(h, 14).empty());
    // The last 3 bytes, from offset 8 + 3 = 11, complete the frame and it is answered.
    ASSERT_EQ(Ftdi().FT_Write(h, const_cast<uint8_t*>(frame.data() + 11), 3, &written), FT_OK);
    EXPECT_EQ(Parse(Receive(h, 14)).status, 128);
    Ftdi().FT_Close(h);
}

TEST_F(Faults, RefuseOpen) {
    World(R"({"devices": [{"serial": "1", "faults": [{"kind": "refuseOpen", "count": 2}]},
                          {"serial": "2", "library": "om", "faults": [{"kind": "refuseOpen"}]}]})");
    FT_HANDLE h = nullptr;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Ftdi().FT_OpenEx(const_cast<char*>("1"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(Ftdi().FT_OpenEx(const_cast<char*>("1"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    Ftdi().FT_Close(h);
    OM_HANDLE om = 0;
    // With no count the om device refuses every open, here all three tries.
    for (int i = 0; i < 3; ++i) EXPECT_NE(Om().OM_OpenDevice(0, "2", &om), OM_OK);
}

TEST_F(Faults, RefuseOpenFromALaterOpen) {
    World(R"({"devices": [{"serial": "1", "faults": [{"kind": "refuseOpen", "from": 2, "count": 1}]},
                          {"serial": "2", "library": "om", "faults": [{"kind": "refuseOpen", "from": 3}]}]})");
    std::vector<bool> ftdiOpened, omOpened;
    for (int i = 0; i < 4; ++i) {
        FT_HANDLE h = nullptr;
        ftdiOpened.push_back(Ftdi().FT_OpenEx(const_cast<char*>("1"), FT_OPEN_BY_SERIAL_NUMBER, &h) == FT_OK);
        if (h) Ftdi().FT_Close(h);
        OM_HANDLE om = 0;
        omOpened.push_back(Om().OM_OpenDevice(0, "2", &om) == OM_OK);
        if (om) Om().OM_CloseDevice(&om);
    }
    // "from": 2 with a count of 1 refuses the second open only; the om rule from 3 with no count
    // refuses every open from the third on.
    EXPECT_EQ(ftdiOpened, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(omOpened, (std::vector<bool>{true, true, false, false}));

    OneDevice(R"("faults": [{"kind": "refuseOpen", "from": 0}])");
    // A from of 0 makes the world invalid, so list exits with 2, as with the fields refused
    // further down.
    EXPECT_EQ(Tool("list"), 2);
}

TEST_F(Faults, HungReadTakesItsTimeThenReadsAsIfJustCalled) {
    FT_HANDLE h = Device(R"([{"kind": "hang", "read": 1, "count": 2, "ms": 300}])");
    Send(h, Query(11));
    TBytes reply;
    // Reads 1 and 2 hang for 300 ms; the first then returns the reply as if it had just been
    // called.
    EXPECT_GE(Took([&] { reply = Receive(h, 14); }), 300ms);
    EXPECT_EQ(Parse(reply).status, 128);
    // The read time-out (60 ms) only starts once the hang is over.
    EXPECT_GE(Took([&] { reply = Receive(h, 14); }), 350ms);
    EXPECT_TRUE(reply.empty());
    Ftdi().FT_Close(h);
}

TEST_F(Faults, HungWriteTakesItsTimeThenWritesUnlessUnpluggedMeanwhile) {
    World(R"({"devices": [{"serial": "7300001", "library": "om",
                           "faults": [{"kind": "hang", "write": 1, "count": 2, "ms": 300}]}]})");
    OM_HANDLE h = 0;
    ASSERT_EQ(Om().OM_OpenDevice(0, "7300001", &h), OM_OK);
    const TBytes frame = Query(11);
    uint32_t written = 0, got = 0;
    EXPECT_GE(Took([&] { EXPECT_EQ(Om().OM_Write(h, frame.data(), 14, &written), OM_OK); }), 300ms);
    // The first write hangs 300 ms and then writes all 14 bytes.
    EXPECT_EQ(written, 14u);
    uint8_t reply[14];
    EXPECT_EQ(Om().OM_ReadNotTimeOut(h, reply, 14, &got), OM_OK);
    // Only one hang is counted, the write's, because the rule covers writes and not the read that
    // follows.
    EXPECT_EQ(Hangs("7300001"), 1u) << "the read after the hung write hung too";
    EXPECT_EQ(Parse(TBytes(reply, reply + got)).status, 128);

    // The write does its work only after the hang, so an unplug during it fails the write.
    std::thread unplug([&] {
        // The unplug waits for the second write's hang to begin, so it lands while that write is
        // hanging.
        EXPECT_TRUE(WaitForHangs(2, "7300001"));
        EXPECT_EQ(Tool("unplug 7300001"), 0);
    });
    EXPECT_NE(Om().OM_Write(h, frame.data(), 14, &written), OM_OK);
    unplug.join();
    // The write fails and reports no bytes written, since its work comes only after the hang.
    EXPECT_EQ(written, 0u);
    Om().OM_CloseDevice(&h);
}

TEST_F(Faults, HangCoversOnlyTheNamedCallsOfItsKind) {
    FT_HANDLE h = Device(R"([{"kind": "hang", "read": 2, "count": 2, "ms": 200},
                             {"kind": "hang", "write": 3, "ms": 200}])");
    // Status queries are not read calls.
    Queued(h);
    Queued(h);
    EXPECT_EQ(Hangs(), 0u) << "a status query hung";
    const bool writeHangs[] = {false, false, true, false};
    // Read rule from 2 with count 2 covers reads 2 and 3; the write rule covers write 3 alone.
    const bool readHangs[] = {false, true, true, false};
    for (size_t call = 0; call < 4; ++call) {
        size_t hangs = Hangs();
        const auto wrote = Took([&] { Send(h, Query(11)); });
        EXPECT_EQ(Hangs() - hangs, writeHangs[call] ? 1u : 0u) << "write " << call + 1;
        if (writeHangs[call]) {
            EXPECT_GE(wrote, 200ms) << "write " << call + 1;
        }
        hangs = Hangs();
        TBytes reply;
        const auto read = Took([&] { reply = Receive(h, 14); });
        EXPECT_EQ(Hangs() - hangs, readHangs[call] ? 1u : 0u) << "read " << call + 1;
        if (readHangs[call]) {
            EXPECT_GE(read, 200ms) << "read " << call + 1;
        }
        EXPECT_EQ(Parse(reply).status, 128);
    }
    Ftdi().FT_Close(h);
}

TEST_F(Faults, OtherCallsGoOnWhileAReadHangs) {
    World(R"({"devices": [{"serial": "1", "faults": [{"kind": "hang", "read": 1, "ms": 500}]}, {"serial": "2"}]})");
    FT_HANDLE hung = OpenFtdi("1"), other = OpenFtdi("2");
    FT_STATUS readStatus = FT_OK;
    std::chrono::milliseconds readTook{};
    std::atomic<bool> readReturned{false};
    std::thread reader([&] {
        uint8_t buffer[14];
        DWORD got = 0;
        readTook = Took([&] { readStatus = Ftdi().FT_Read(hung, buffer, 14, &got); });
        readReturned = true;
    });
    EXPECT_TRUE(WaitForHangs(1, "1"));
    // While the read on "1" hangs, a status query on the same handle still answers at once.
    EXPECT_EQ(Queued(hung), 0u);
    EXPECT_EQ(Exchange(other, Query(11)).status, 128);
    EXPECT_EQ(Ftdi().FT_Close(hung), FT_OK);
    // By order, not by a time limit: the other calls did not wait for the hang to end.
    EXPECT_FALSE(readReturned) << "the other calls waited for the hung read";
    reader.join();
    EXPECT_GE(readTook, 500ms);
    // The read ends with FT_IO_ERROR after at least 500 ms, because its handle was closed during
    // the hang.
    EXPECT_EQ(readStatus, FT_IO_ERROR);  // closed while it hung
    Ftdi().FT_Close(other);
}

TEST_F(Faults, BadHangFieldsAreRefused) {
    // Each entry breaks one rule: ms missing, no call named, both read and write named, ms of 0,
    // ms as a string, write 0, count 0, and a byte count on a hang.
    const char* bad[] = {
        R"({"kind": "hang", "read": 1})",
        R"({"kind": "hang", "ms": 200})",
        R"({"kind": "hang", "read": 1, "write": 1, "ms": 200})",
        R"({"kind": "hang", "read": 1, "ms": 0})",
        R"({"kind": "hang", "read": 1, "ms": "200"})",
        R"({"kind": "hang", "write": 0, "ms": 200})",
        R"({"kind": "hang", "write": 1, "ms": 200, "count": 0})",
        R"({"kind": "hang", "write": 1, "ms": 200, "bytes": 3})",
    };
    for (const char* fault : bad) {
        OneDevice(std::string(R"("faults": [)") + fault + "]");
        EXPECT_EQ(Tool("list"), 2) << fault;
    }
    OneDevice(R"("faults": [{"kind": "hang", "read": 1, "ms": 200, "count": 3},
                            {"kind": "hang", "write": 2, "ms": 1}])");
    // Both rules in this pair are valid, so list exits with 0.
    EXPECT_EQ(Tool("list"), 0);
}

TEST_F(Faults, ListingFaults) {
    World(R"({"ftdi": {"failListing": [2], "emptyDescriptions": 1}, "om": {"failListing": [2]},
              "devices": [{"serial": "1"}, {"serial": "2", "library": "om"}]})");
    DWORD count = 0;
    FT_DEVICE_LIST_INFO_NODE node{};
    EXPECT_EQ(Ftdi().FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(Ftdi().FT_GetDeviceInfoList(&node, &count), FT_OK);
    EXPECT_STREQ(node.Description, "");
    // The FTDI listing fails on the second call only: the first listing had empty descriptions and
    // the third has them filled in.
    EXPECT_NE(Ftdi().FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(Ftdi().FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(Ftdi().FT_GetDeviceInfoList(&node, &count), FT_OK);
    EXPECT_STREQ(node.Description, "Zelvia");

    // A listing is the size query and the fetch that follows it.
    uint8_t records[OM_DEVICE_RECORD_SIZE];
    uint32_t omCount = 5;
    EXPECT_EQ(Om().OM_GetListDevices(OM_LIST_ALL_DEVICES, nullptr, &omCount), OM_OK);
    EXPECT_EQ(Om().OM_GetListDevices(OM_LIST_ALL_DEVICES, records, &omCount), OM_OK);
    // The first size query and fetch form listing 1, so the next size query is listing 2 and
    // fails, and the one after it succeeds.
    EXPECT_NE(Om().OM_GetListDevices(OM_LIST_ALL_DEVICES, nullptr, &omCount), OM_OK);
    EXPECT_EQ(Om().OM_GetListDevices(OM_LIST_ALL_DEVICES, nullptr, &omCount), OM_OK);
}

}  // namespace
}  // namespace zvsim::test
