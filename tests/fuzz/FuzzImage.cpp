// The firmware image as the loader takes in a file: read whole, hashed and
// parsed by LoadImageFile, then shown as the core shows it.

#include <cstring>

#include "FuzzSupport.h"
#include "firmware/ImageFile.h"
#include "platform/Sha256.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::TScratchFile file("image.eraw");
    file.Write(data, size);
    const std::span<const uint8_t> input(data, size);

    TFirmwareVersion version;
    TBlockList blocks;
    std::vector<std::string> messages;
    const TLogCallback log = [&messages](LogLevel, const std::string& message) { messages.push_back(message); };
    std::optional<std::string> sha256;
    try {
        sha256 = LoadImageFile(file.Path().string(), version, blocks, log);
    } catch (const TFirmwareError&) {
        // Only a payload over the block limit is refused this way.
        FUZZ_CHECK(size > MAX_FIRMWARE_BLOCK_SIZE);
        return 0;
    }
    if (!sha256) {
        FUZZ_CHECK(blocks.empty());
        return 0;
    }

    // A taken image is whole: its header's size is the file's, its one block
    // is the rest of the file after the header, and the hash is the file's.
    const std::optional<TImageHeader> header = ReadImageHeader(input);
    FUZZ_CHECK(header && header->size == size && header->payloadOffset <= size);
    FUZZ_CHECK(blocks.size() == 1 && blocks.front());
    const TFirmwareBlock& block = *blocks.front();
    FUZZ_CHECK(block.offset == -1);
    FUZZ_CHECK(block.size >= 0 && static_cast<size_t>(block.size) == size - header->payloadOffset);
    FUZZ_CHECK(block.size == 0 || std::memcmp(block.data.get(), data + header->payloadOffset, block.size) == 0);
    // Hashing is most of what a large image costs: hashed again up to 64 KiB.
    FUZZ_CHECK(sha256->size() == 64 && (size > 65536 || *sha256 == Sha256Hex(input)));
    FUZZ_CHECK(ImageChecksum(input) == header->checksum);

    // What the core shows of it.
    const std::string versionText = version.formatVersion();
    const std::string dateText = version.formatDate();
    FUZZ_CHECK(versionText.size() < size + 64 && dateText.size() < 64);
    ClearBlocks(blocks);
    return 0;
}
