// The three reply rules (identification, sector frames, drained replies) and
// the application's version query over any reply bytes. The channel calls the
// driver tables as it does in the loader; here they hold fakes that record
// each frame written and answer each read with the input's next reply.
//
// Input: a flags byte (bit 0: the maker library, else FTDI; bits 1-2: the
// exchange; bit 3: the driver claims more bytes than it stored; bit 4: the
// first write is taken short; bit 5: a write reply, whose address is checked),
// a command byte, the sector (2 bytes) and address (4 bytes), then replies,
// each a 2-byte little-endian length and its bytes.
//
// Pacing: an FTDI read that finds bytes pauses 1 ms for the rest of the
// reply. The fuzz build's pauses advance a counted tick instead of sleeping
// (ZV_COUNTED_CLOCK), so they cost nothing and time-outs still end; the fake
// always reports something queued anyway. Frames are 14 bytes, within one
// chunk: no pause between chunks.

#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "flashing/Exchange.h"
#include "transport/DriverLibraries.h"

using namespace zv;

namespace {

struct TFakeDevice {
    std::vector<std::vector<uint8_t>> replies;
    size_t nextReply = 0;
    bool overstate = false;
    uint32_t shortWrites = 0;
    std::vector<std::vector<uint8_t>> written;  // every write call's bytes
    std::vector<std::vector<uint8_t>> read;     // what each read call gave, as the caller sees it
};
TFakeDevice Fake;
int FtdiHandleObject;
constexpr OM_HANDLE kOmHandle = 0x5A5A;

uint32_t Record(const void* data, uint32_t count) {
    Fake.written.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
    if (Fake.shortWrites > 0 && count > 0) {
        --Fake.shortWrites;
        return count - 1;
    }
    return count;
}

// Stores the next reply (cut to the capacity) and says how many bytes came.
uint32_t Answer(void* buffer, uint32_t capacity) {
    std::vector<uint8_t> reply;
    if (Fake.nextReply < Fake.replies.size()) reply = Fake.replies[Fake.nextReply++];
    const uint32_t stored = std::min<uint32_t>(static_cast<uint32_t>(reply.size()), capacity);
    if (stored) std::memcpy(buffer, reply.data(), stored);
    const uint32_t claimed = Fake.overstate ? stored + 7 : stored;
    // What the caller may take: the bytes stored, then the zeros the channel
    // cleared the buffer to (FTDI) or nothing more (maker library).
    reply.resize(std::min(claimed, capacity));
    Fake.read.push_back(std::move(reply));
    return claimed;
}

ftdi::FT_STATUS FakeFtWrite(ftdi::FT_HANDLE handle, void* buffer, ftdi::DWORD count, ftdi::DWORD* written) {
    FUZZ_CHECK(handle == &FtdiHandleObject);
    *written = Record(buffer, count);
    return ftdi::FT_OK;
}
ftdi::FT_STATUS FakeFtGetStatus(ftdi::FT_HANDLE handle, ftdi::DWORD* rx, ftdi::DWORD* tx, ftdi::DWORD* events) {
    FUZZ_CHECK(handle == &FtdiHandleObject);
    const size_t next = Fake.nextReply < Fake.replies.size() ? Fake.replies[Fake.nextReply].size() : 0;
    *rx = static_cast<ftdi::DWORD>(std::max<size_t>(next, 1));
    *tx = *events = 0;
    return ftdi::FT_OK;
}
ftdi::FT_STATUS FakeFtRead(ftdi::FT_HANDLE handle, void* buffer, ftdi::DWORD count, ftdi::DWORD* read) {
    FUZZ_CHECK(handle == &FtdiHandleObject);
    *read = Answer(buffer, count);
    return ftdi::FT_OK;
}
OM_STATUS FakeOmWrite(OM_HANDLE handle, const void* data, uint32_t count, uint32_t* written) {
    FUZZ_CHECK(handle == kOmHandle);
    *written = Record(data, count);
    return OM_OK;
}
OM_STATUS FakeOmRead(OM_HANDLE handle, void* buffer, uint32_t capacity, uint32_t* received) {
    FUZZ_CHECK(handle == kOmHandle);
    *received = Answer(buffer, capacity);
    return OM_OK;
}

// The fakes in the tables and a handle published for each library, as the
// binding does it.
void InstallFakes() {
    Ftdi.FT_Write = FakeFtWrite;
    Ftdi.FT_GetStatus = FakeFtGetStatus;
    Ftdi.FT_Read = FakeFtRead;
    Om.OM_Write = FakeOmWrite;
    Om.OM_ReadNotTimeOut = FakeOmRead;
    static int libraryHandle;
    FtdiLibrary.store(&libraryHandle, std::memory_order_release);
    OmLibrary.store(&libraryHandle, std::memory_order_release);
}

// What the caller saw of the last read: the bytes within `buffer`.
std::vector<uint8_t> LastRead(size_t buffer) {
    FUZZ_CHECK(!Fake.read.empty());
    std::vector<uint8_t> bytes = Fake.read.back();
    bytes.resize(std::min(bytes.size(), buffer));
    return bytes;
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void Identification(TDevEntry& device, uint8_t selector) {
    static constexpr uint16_t kCommands[] = {CMD_READ_FW_VERSION, CMD_READ_BOOT_VERSION, CMD_READ_PROCESSOR_ID};
    const uint16_t command = kCommands[selector % 3];
    const TIdentificationReply reply = ExchangeIdentification(device, command, VERSION_REPLY_TIMEOUT_MS);
    FUZZ_CHECK(Fake.written.size() == 1 && SameBytes(Fake.written[0], BuildQueryFrame(command)));
    if (!reply.sent) {
        FUZZ_CHECK(Fake.read.empty() && !reply.payload);
        return;
    }
    FUZZ_CHECK(Fake.read.size() == 1);
    const std::vector<uint8_t> received = LastRead(REPLY_BUFFER_SIZE);
    FUZZ_CHECK(reply.received == received.size());
    if (!reply.payload) return;
    // Accepted: a whole header with status 128 and its own size, a longer
    // frame length, and the payload is the rest of what came.
    FUZZ_CHECK(received.size() >= FRAME_HEADER_SIZE);
    const TFrameHeader header = ReadFrameHeader(received);
    FUZZ_CHECK(header.command == STATUS_OK && header.headerSize == FRAME_HEADER_SIZE &&
               header.length > FRAME_HEADER_SIZE);
    FUZZ_CHECK(SameBytes(*reply.payload, std::span(received).subspan(FRAME_HEADER_SIZE)));
    (void)PayloadText(*reply.payload);
    (void)PayloadProcessorId(*reply.payload);
}

void SectorFrame(TDevEntry& device, uint8_t selector, uint16_t sector, uint32_t address, bool writeReply) {
    const uint16_t command = selector & 1 ? CMD_ERASE_SECTOR_V2 : CMD_ERASE_SECTOR;
    const auto frame = BuildEraseFrame(command, sector, address);
    const std::optional<uint32_t> checked = writeReply ? std::optional(address) : std::nullopt;
    std::array<uint8_t, SECTOR_REPLY_SIZE> replyBuffer;
    replyBuffer.fill(0xEE);
    const TSectorExchange exchange = ExchangeSectorFrame(device, frame, sector, checked, replyBuffer);

    FUZZ_CHECK(!Fake.written.empty() && Fake.written.size() <= SECTOR_REQUEST_SENDS);
    for (const auto& sent : Fake.written) FUZZ_CHECK(SameBytes(sent, frame));
    FUZZ_CHECK(Fake.read.size() <= Fake.written.size());
    if (exchange.result == TSectorResult::Ok) FUZZ_CHECK(exchange.status == STATUS_OK);
    if (exchange.result == TSectorResult::Protected) FUZZ_CHECK(exchange.status == STATUS_PROTECTED);
    if (exchange.status) {
        // The reply that decided passed every header check and was the last one read.
        const std::vector<uint8_t> received = LastRead(SECTOR_REPLY_SIZE);
        FUZZ_CHECK(received.size() == SECTOR_REPLY_SIZE);
        FUZZ_CHECK(SameBytes(received, replyBuffer));
        const TFrameHeader header = ReadFrameHeader(received);
        FUZZ_CHECK(header.length == FRAME_HEADER_SIZE && header.headerSize == FRAME_HEADER_SIZE);
        FUZZ_CHECK(header.param == sector && (!checked || header.address == address));
        FUZZ_CHECK(header.command == *exchange.status);
    }
    // Every read before the last brought fewer than 14 bytes: only those ask for another send.
    for (size_t i = 0; i + 1 < Fake.read.size(); ++i) FUZZ_CHECK(Fake.read[i].size() < SECTOR_REPLY_SIZE);
}

void Drained(TDevEntry& device, uint8_t selector) {
    static constexpr uint16_t kCommands[] = {CMD_FLASH_DONE, CMD_FLASH_FAILED, CMD_START_APP};
    const uint16_t command = kCommands[selector % 3];
    ExchangeDrained(device, command);
    FUZZ_CHECK(Fake.written.size() == 1 && SameBytes(Fake.written[0], BuildQueryFrame(command)));
    FUZZ_CHECK(Fake.read.size() <= 1);
}

void AppVersion(TDevEntry& device) {
    std::array<uint8_t, APP_VERSION_REPLY_SIZE> buffer{};
    const uint32_t received = ExchangeAppVersion(device, buffer, APP_VERSION_TIMEOUT_MS);
    FUZZ_CHECK(received <= buffer.size());
    FUZZ_CHECK(Fake.written.size() == 1 &&
               SameBytes(Fake.written[0], std::span(reinterpret_cast<const uint8_t*>(APP_VERSION_COMMAND),
                                                    sizeof APP_VERSION_COMMAND - 1)));
    if (!Fake.read.empty()) FUZZ_CHECK(received == LastRead(buffer.size()).size());
    (void)DeviceText(buffer.data(), received);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallFakes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInputReader input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t selector = input.Byte();
    const uint16_t sector = input.U16();
    const uint32_t address = input.U32();
    Fake = {};
    Fake.overstate = flags & 8;
    Fake.shortWrites = flags & 16 ? 1 : 0;
    while (!input.Empty()) {
        const auto reply = input.Bytes(std::min<uint16_t>(input.U16(), 2 * REPLY_BUFFER_SIZE));
        Fake.replies.emplace_back(reply.begin(), reply.end());
    }

    const bool om = flags & 1;
    TDevEntry device("5500250", om ? 0 : -1, om ? TRANSPORT_OM : TRANSPORT_FTDI);
    if (om)
        device.omHandle = kOmHandle;
    else
        device.ftHandle = &FtdiHandleObject;
    switch ((flags >> 1) & 3) {
        case 0: Identification(device, selector); break;
        case 1: SectorFrame(device, selector, sector, address, flags & 32); break;
        case 2: Drained(device, selector); break;
        default: AppVersion(device); break;
    }
    // Closed without the driver: the fakes have no close.
    device.ftHandle = nullptr;
    device.omHandle = 0;
    return 0;
}
