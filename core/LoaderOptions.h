#pragma once
// The options a front end sets and the core's parts read at the moment they
// act: the window's check boxes, and the production rules that only a line's
// flasher turns on.

#include <chrono>

namespace zv {

struct TLoaderOptions {
    bool autoWrite = false;       // cbAutoWrite
    bool writeLogToFile = false;  // cbWritelogToFile
    bool startApp = false;        // cbStartApp
    // After the application's start, how long it may take to report the
    // image's version; zero: not checked. Only with startApp.
    std::chrono::milliseconds confirmTimeout{0};
    // A device whose firmware already has the image's version is not written.
    bool skipCurrent = false;
    // How many more times a failed write is tried when trying again may mend
    // it. The window leaves that to its user: none.
    int retries = 0;
    // After a search that a silent device failed, search again without it,
    // so that it holds back no other device.
    bool searchPastSilent = false;
};

}  // namespace zv
