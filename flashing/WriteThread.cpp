/*
 * Runs one device's firmware write on a worker thread. Start hands Execute to the main-thread
 * runner. Execute then loads the image through the host, plans the sectors, erases and writes each
 * sector that holds data, and sends the closing frame; it can also poll the started application
 * for its version. While the thread runs, every host call, log line and progress update goes
 * through MainThread.Synchronize. ErrorCode carries the single outcome: each stage runs only while
 * it is still WRITE_OK. Blocks and the plan's flash image are freed at the end of every run.
 */
#include "flashing/WriteThread.h"

#include <algorithm>
#include <array>
#include <cstdarg>

#include "flashing/Compatibility.h"
#include "flashing/Exchange.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "transport/Channel.h"

namespace zv {

// The host's hand-over is taken here, so the main-thread runner exists before Start. Device is
// kept as a pointer, so the entry has to outlive the thread.
TWriteThread::TWriteThread(TWriteHost& host, TDevEntry& device)
    : Device(&device), Host(host), MainThread(host.HandOver()) {}

// Execute runs through MainThread, and onTerminate is passed on to Run unchanged.
void TWriteThread::Start(std::function<void()> onTerminate) {
    Run(
        MainThread, [this] { Execute(); }, std::move(onTerminate));
}

// Milliseconds since StartTick, which Execute sets; they feed the step prefix and ElapsedMs.
int TWriteThread::Elapsed() const { return static_cast<int>(TicksSince(StartTick)); }

// The command set depends on both the device and ImageVersion, so this is meaningful only after
// SyncLoadImage has filled the version.
uint16_t TWriteThread::EraseCommand() const {
    return UsesSecondCommandSet(*Device, ImageVersion) ? CMD_ERASE_SECTOR_V2 : CMD_ERASE_SECTOR;
}

uint16_t TWriteThread::WriteCommand() const {
    return UsesSecondCommandSet(*Device, ImageVersion) ? CMD_WRITE_SECTOR_V2 : CMD_WRITE_SECTOR;
}

void TWriteThread::Execute() {
    // Clears what an earlier run may have left, so the outcome and reply code describe this run
    // alone.
    Blocks.clear();
    ErrorCode = WRITE_OK;
    LastReplyCode = 0;
    StartTick = GetTickCount();
    StartedAt = std::chrono::system_clock::now();

    // Loading runs on the main thread. If it fails, every later stage is skipped down to the
    // cleanup.
    SyncLoadImage();
    if (ErrorCode == WRITE_OK) {
        // The plan's own error code replaces ErrorCode, and an incompatible image then overrides
        // whatever the plan reported.
        BuildFlashImage();
        if (!IsImageCompatible(ImageVersion, *Device)) ErrorCode = WRITE_INCOMPATIBLE;
    }
    if (ErrorCode == WRITE_OK) {
        SendLogFmt(llNormal, "Прошивается сектора с %d по %d", Plan.firstSector, Plan.lastSector);
        // DoneUnits counts written frame parts, plus the units of each skipped sector.
        // SyncProgress divides it by Plan.totalUnits.
        DoneUnits = 0;
        if (!ChannelOpen(*Device)) {
            SendLogFmt(llError, "Не удалось открыть устройство");
            ErrorCode = WRITE_OPEN_FAILED;
        } else {
            int32_t sector = Plan.firstSector;
            // sector is declared outside the loop so that, after a stop request, its value shows
            // whether the range was left unfinished. The first failed erase or write breaks out
            // with its own code.
            for (; sector <= Plan.lastSector && !StopRequested(); ++sector) {
                SendStepFmt(llNormal, " Перепрошивка сектора %d:", sector);
                if (Plan.SectorHasData(sector)) {
                    if (!EraseSector(sector)) {
                        ErrorCode = WRITE_ERASE_FAILED;
                        break;
                    }
                    if (!WriteSector(sector)) {
                        ErrorCode = WRITE_WRITE_FAILED;
                        break;
                    }
                    ++SectorsWritten;
                } else {
                    SendStepFmt(llNormal, " Сектор %d пустой. Пропускаем.", sector);
                    // A skipped sector still advances progress by its size in FLASH_UNIT_SIZE
                    // units. For example, a sector eight units long adds 8.
                    DoneUnits += static_cast<int32_t>(Plan.map.table[sector].size / FLASH_UNIT_SIZE);
                    ++SectorsSkipped;
                    SyncProgress();
                }
            }
            // A stop request leaves sectors unwritten: that is no success.
            if (ErrorCode == WRITE_OK && sector <= Plan.lastSector) ErrorCode = WRITE_INTERRUPTED;
            // The done frame can still fail and set ErrorCode. Any failure, an interruption
            // included, gets the failed frame instead.
            if (ErrorCode == WRITE_OK)
                SendDoneFrames();
            else
                SendFailedFrame();
        }
        // Closed even when ChannelOpen failed, and before confirmation, which opens the channel
        // again itself.
        ChannelClose(*Device);
        // ConfirmWithin is set by SendDoneFrames when the start command went out.
        if (ErrorCode == WRITE_OK && ConfirmWithin.count() > 0) ConfirmVersion(ConfirmWithin);
    }
    // Freed on every path, failures included.
    ClearBlocks(Blocks);
    Plan.flashImage = {};
    ElapsedMs = Elapsed();
}

void TWriteThread::SyncLoadImage() {
    bool loaded = false;
    try {
        // The load and the digest are read in one hand-over. If the lambda never ran or it threw,
        // loaded stays false.
        MainThread.Synchronize([this, &loaded] {
            loaded = Host.LoadFirmware(Blocks, ImageVersion);
            ImageSha256 = Host.LoadedImageSha256();
        });
    } catch (const std::exception&) {
        // An oversized payload raised by the loader is a failed load too.
    }
    // So is a hand-over closed by a shutdown before the image was loaded.
    if (!loaded) ErrorCode = WRITE_IMAGE_NOT_LOADED;
}

void TWriteThread::BuildFlashImage() {
    // The identifier was never read (its reply was cut or late): the sector
    // layout would be a guess, and an image written by it lands where the
    // device does not start it.
    if (Device->processorId == 0) {
        SendLogFmt(llError, "Идентификатор процессора не получен; прибор не прошивается");
        ErrorCode = WRITE_MAP_UNUSABLE;
        return;
    }
    // Messages from the map chooser pass through "%s", so a '%' in their text is printed as is
    // rather than read as a format.
    const TSectorMap map = SelectSectorMap(
        *Device, [this](LogLevel level, const std::string& body) { SendLogFmt(level, "%s", body.c_str()); });
    // PlanFlash fixes the sector range, which sectors have data and the unit total, and its error
    // code becomes the run's.
    Plan = PlanFlash(map, Blocks);
    ErrorCode = Plan.errorCode;
}

// Only TSectorResult::Failed returns false. A protected sector is counted and logged, but its
// write still follows.
bool TWriteThread::EraseSector(int32_t sector) {
    SendStepFmt(llNormal, " Стираем сектор %d...", sector);
    const TSectorInfo& info = Plan.map.table[sector];
    const auto frame = BuildEraseFrame(EraseCommand(), static_cast<uint16_t>(sector), info.offset);
    std::array<uint8_t, SECTOR_REPLY_SIZE> reply{};
    const TSectorExchange result =
        ExchangeSectorFrame(*Device, frame, static_cast<uint16_t>(sector), std::nullopt, reply);
    // When the reply carries a status, it is kept as the run's last reply code.
    if (result.status) LastReplyCode = *result.status;
    if (result.result == TSectorResult::Protected) {
        NoteProtected(sector);
        SendStepFmt(llError, " Сектор защищен от стирания");
    }
    const bool ok = result.result != TSectorResult::Failed;
    SendStepFmt(ok ? llNormal : llError, " Стирание сектора %d: %s", sector, ok ? "OK" : "Ошибка!");
    return ok;
}

// Sends the sector in FRAME_PART_SIZE slices of the flash image, each taken at its own device
// address. A sector of four parts at offset O sends O, O+P, O+2P and O+3P. A remainder shorter
// than one part is not sent.
bool TWriteThread::WriteSector(int32_t sector) {
    SendStepFmt(llNormal, " Запись сектора %d:", sector);
    const TSectorInfo& info = Plan.map.table[sector];
    const int parts = static_cast<int>(info.size / FRAME_PART_SIZE);
    // One reply buffer for the whole sector: a failed part reports what the
    // last read left in it.
    std::array<uint8_t, SECTOR_REPLY_SIZE> reply{};
    bool ok = true;
    // Each good part advances progress by one, and the loop stops at the first failed part.
    for (int part = 0; part < parts && ok; ++part) {
        SendStepFmt(llNormal, "\tЧасть %d из %d", part, parts);
        const uint32_t address = info.offset + static_cast<uint32_t>(part) * FRAME_PART_SIZE;
        const auto frame = BuildWriteFrame(
            WriteCommand(), static_cast<uint16_t>(sector), address,
            std::span<const uint8_t, FRAME_PART_SIZE>(Plan.flashImage.data() + address, FRAME_PART_SIZE));
        const TSectorExchange result =
            ExchangeSectorFrame(*Device, frame, static_cast<uint16_t>(sector), address, reply);
        if (result.status) LastReplyCode = *result.status;
        if (result.result == TSectorResult::Protected) {
            NoteProtected(sector);
            SendStepFmt(llError, " Сектор защищен от записи");
        }
        ok = result.result != TSectorResult::Failed;
        if (ok) {
            ++DoneUnits;
            SyncProgress();
        }
    }
    if (ok) {
        SendStepFmt(llNormal, " Сектор %d записан", sector);
    } else {
        // The header of the last reply read is decoded for the error line.
        const TFrameHeader h = ReadFrameHeader(reply);
        SendStepFmt(llError, " Ошибка при записи сектора %d (%d, %d, %d, %d, %d)", sector, h.length, h.headerSize,
                    h.command, h.param, static_cast<int32_t>(h.address));
    }
    return ok;
}

// Protection is counted only once while the calls for the same sector come in a row, even if both
// the erase and several parts report it.
void TWriteThread::NoteProtected(int32_t sector) {
    if (sector == LastProtectedSector) return;
    LastProtectedSector = sector;
    ++SectorsProtected;
}

void TWriteThread::SendDoneFrames() {
    // Only the done frame tells the device that its new firmware is whole: a
    // device that did not get it (cut short, unplugged) was not written.
    if (!ExchangeDrained(*Device, CMD_FLASH_DONE)) {
        SendLogFmt(llError, "Команда завершения прошивки не отправлена");
        ErrorCode = WRITE_WRITE_FAILED;
        return;
    }
    bool startApp = false;
    std::chrono::milliseconds confirm{0};
    // Both options are read on the main thread in one hand-over.
    MainThread.Synchronize([this, &startApp, &confirm] {
        startApp = Host.StartApp();
        confirm = Host.ConfirmTimeout();
    });
    if (startApp) {
        SendLogFmt(llNormal, "Отправлена команда запуска приложения");
        // The start command's result is not checked here; the confirmation poll follows instead.
        ExchangeDrained(*Device, CMD_START_APP);
        ConfirmWithin = confirm;
    }
}

// Polls until the application reports a parseable, nonzero version, the budget runs out, or a stop
// is requested, pausing CONFIRM_RETRY_MS between rounds. A mismatch or no answer sets
// WRITE_NOT_CONFIRMED.
void TWriteThread::ConfirmVersion(std::chrono::milliseconds timeout) {
    SendLogFmt(llNormal, "Проверяем версию запущенной прошивки");
    Confirmation = TConfirmation::NoAnswer;
    const uint32_t start = GetTickCount();
    const auto budget = static_cast<uint32_t>(timeout.count());
    // One byte more for the terminating zero.
    std::array<uint8_t, APP_VERSION_REPLY_SIZE + 1> buffer{};
    for (;;) {
        // The application may take a while to come up, on a new connection.
        if (ChannelOpen(*Device)) {
            // Saturates at 0: with a 5000 ms budget and 6200 ms gone, left is 0. The max below
            // still lets each exchange wait at least 1 ms.
            const uint32_t left = budget - std::min(budget, TicksSince(start));
            const uint32_t received =
                ExchangeAppVersion(*Device, std::span(buffer.data(), APP_VERSION_REPLY_SIZE),
                                   std::max<uint32_t>(std::min(left, APP_VERSION_TIMEOUT_MS), 1), StopFlag());
            ChannelClose(*Device);
            TFirmwareVersion reported;
            // A reply that is too short or unparseable, or one that reports version number 0,
            // counts as no answer, and the loop tries again.
            if (received >= APP_VERSION_MIN_REPLY && reported.parse(DeviceText(buffer.data(), received)) &&
                reported.number != 0) {
                ReportedVersion = reported.formatVersion();
                // The versions are compared as formatted strings.
                Confirmation = ReportedVersion == ImageVersion.formatVersion() ? TConfirmation::Confirmed
                                                                               : TConfirmation::Mismatch;
                break;
            }
        }
        if (StopRequested() || TicksSince(start) >= budget) break;
        SleepMs(CONFIRM_RETRY_MS);
    }
    if (Confirmation == TConfirmation::Confirmed)
        SendLogFmt(llNormal, "Прибор сообщает версию прошивки %s", ReportedVersion.c_str());
    else
        ErrorCode = WRITE_NOT_CONFIRMED;
}

// The exchange's result is ignored.
void TWriteThread::SendFailedFrame() { ExchangeDrained(*Device, CMD_FLASH_FAILED); }

void TWriteThread::SendLogFmt(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    SendLog(level, std::move(text));
}

void TWriteThread::SendStepFmt(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Step lines are prefixed with the run's elapsed time.
    std::string text = ElapsedHead(Elapsed()) + FormatV(format, args);
    va_end(args);
    SendLog(level, std::move(text));
}

void TWriteThread::SendLog(LogLevel level, std::string text) {
    // The text and level are stored in members, and the main-thread lambda reads them from there.
    MsgText = std::move(text);
    MsgLevel = level;
    MainThread.Synchronize([this] { Host.LogDeviceText(MsgLevel, Device->serialNumber, MsgText); });
}

void TWriteThread::SyncProgress() {
    // The percentage is truncated: 37 of 120 units gives 30.83, shown as 30. A plan with no units
    // shows 0 rather than dividing by zero.
    const int percent = Plan.totalUnits > 0 ? static_cast<int>(DoneUnits * 100.0 / Plan.totalUnits) : 0;
    MainThread.Synchronize([this, percent] {
        // A device without a panel shows no progress.
        if (Device->panel) Device->panel->SetProgress(percent);
    });
}

}  // namespace zv
