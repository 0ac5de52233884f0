#pragma once
// Every text the window shows of its own: captions, hints, message boxes,
// its title and the file dialog's filter, in one table.

#include <array>
#include <string>
#include <string_view>

namespace zv {

inline constexpr const char* WINDOW_CAPTION = "Обновление прошивки Zelvia";
inline constexpr const char* MESSAGE_BOX_TITLE = "Zelvia Firmware Loader";

inline constexpr const char* TEXT_GROUP_FIRMWARE_FILE = "Файл прошивки";
inline constexpr const char* TEXT_BUILD_DATE_CAPTION = "Дата создания:";
inline constexpr const char* TEXT_VERSION_CAPTION = "Версия прошивки:";
inline constexpr const char* TEXT_UNKNOWN = "Неизвестна";
inline constexpr const char* TEXT_FILE_CAPTION = "Файл:";
inline constexpr const char* TEXT_OPEN_FILE_HINT = "Открыть файл прошивки";
inline constexpr const char* TEXT_READ_BUTTON = "Прочитать";
inline constexpr const char* TEXT_AUTO_WRITE = "Прошивать автоматически";
inline constexpr const char* TEXT_WRITE_LOG_TO_FILE = "Записывать лог в файл";
inline constexpr const char* TEXT_START_APP = "Запускать приложение";
inline constexpr const char* TEXT_RESET_COUNTERS = "Сбросить счётчики";
// The log pane's own menu items, where the toolkit gives none.
inline constexpr const char* TEXT_COPY = "Копировать";
inline constexpr const char* TEXT_SELECT_ALL = "Выделить всё";

inline constexpr const char* TEXT_DEVICE_PREFIX = "Прибор";
inline constexpr const char* TEXT_SERIAL_CAPTION = "Серийный номер:";
inline constexpr const char* TEXT_BOOTLOADER_CAPTION = "Версия загрузчика:";
inline constexpr const char* TEXT_DEVICE_CONNECTED = "Прибор подключен";
inline constexpr const char* TEXT_WRITE_BUTTON = "Прошить";

// What an exception that is not a std::exception is shown as.
inline constexpr const char* TEXT_UNKNOWN_ERROR = "Неизвестная ошибка";

// The file dialog's filter: description and pattern pairs.
struct TFileFilter {
    std::string_view description;
    std::string_view pattern;
};
inline constexpr std::array<TFileFilter, 3> OPEN_DIALOG_FILTER{{
    {"Encode Raw binary", "*.eraw"},
    {"Raw binary", "*.raw"},
    {"Any files", "*.*"},
}};

// "Прошито: 41   Ошибок: 2"
std::string CounterText(int written, int failed);
// "SHA-256 e5aed22564eb", or nothing before an image is loaded.
std::string ShaLabelText(const std::string& sha256);

}  // namespace zv
