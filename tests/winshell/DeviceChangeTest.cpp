// zvsim plug and unplug tell the native window of the change as Windows
// would: WM_DEVICECHANGE with DBT_DEVNODES_CHANGED posted to the top-level
// window of the loader's class and title. Here this test's own window of
// that class and title stands in for the loader's.

#include <gtest/gtest.h>

#include "LoaderWindowFixture.h"
#include "form/FormTexts.h"
#include "platform/windows/Wide.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing_support::Device;
using testing_support::Devices;
using testing_support::TSimWorld;

struct TPosted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        auto* posted = reinterpret_cast<std::vector<TPosted>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        posted->push_back({message, wParam, lParam});
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Serves this thread's messages until `count` device changes came or
// `timeout` passed.
void Serve(const std::vector<TPosted>& posted, size_t count, std::chrono::milliseconds timeout = 10s) {
    testing_support::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            return posted.size() >= count;
        },
        timeout);
}

class ToolDeviceChange : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testing_support::TLoaderWindow::Find(0ms)) << "a loader's window is open";
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Record;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TMainForm";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"TMainForm", Wide(WINDOW_CAPTION).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window) << "no window: is there a display?";
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&posted));
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
    }
    HWND window = nullptr;
    std::vector<TPosted> posted;
};

TEST_F(ToolDeviceChange, PlugAndUnplugPostTheSystemsDeviceChange) {
    TSimWorld world(Devices({Device("5500611", "ftdi")}));
    world.Unplug("5500611");
    Serve(posted, 1);
    world.Plug("5500611");
    Serve(posted, 2);
    ASSERT_EQ(posted.size(), 2u);
    for (const TPosted& p : posted) {
        EXPECT_EQ(p.wParam, 7u) << "DBT_DEVNODES_CHANGED";
        EXPECT_EQ(p.lParam, 0);
    }
    // Reading the world changes nothing and tells nobody.
    EXPECT_EQ(world.Tool("list"), 0);
    Serve(posted, 3, 500ms);
    EXPECT_EQ(posted.size(), 2u);
}

}  // namespace
}  // namespace zv
