// Every Windows program of the build carries a version resource: the suite's
// own executable stands for them, made by the same function as the window's,
// the flasher's and the image tool's.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "platform/Version.h"
#include "platform/windows/Wide.h"

namespace zv {
namespace {

std::string VersionValue(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) return {};
    return Utf8(std::wstring(value, length - 1));
}

TEST(VersionResource, NamesTheProductItsDescriptionAndTheLoadersVersion) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));

    EXPECT_EQ(VersionValue(info, L"ProductName"), "Загрузчик прошивки Zelvia");
    EXPECT_EQ(VersionValue(info, L"ProductVersion"), LoaderVersion());
    EXPECT_EQ(VersionValue(info, L"FileVersion"), LoaderVersion());
    EXPECT_EQ(VersionValue(info, L"OriginalFilename"), "platform_tests.exe");
    EXPECT_FALSE(VersionValue(info, L"FileDescription").empty());
    EXPECT_FALSE(VersionValue(info, L"LegalCopyright").empty());

    // The numbers Explorer sorts by: the version's, padded with zeros.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers =
        std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." + std::to_string(LOWORD(fixed->dwProductVersionMS));
    EXPECT_EQ(std::string(LoaderVersion()).rfind(numbers, 0), 0u) << numbers;
}

}  // namespace
}  // namespace zv
