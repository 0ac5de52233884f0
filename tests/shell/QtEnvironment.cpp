// One offscreen QApplication for the whole suite, made before the first test
// and kept to the end, as the loader keeps its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/Application.h"
#include "shell/Main.h"

namespace {

class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A runtime folder of the suite's own, never the user's.
        FRuntime = std::filesystem::temp_directory_path() / ("zv-shell-runtime-" + std::to_string(getpid()));
        std::filesystem::create_directories(FRuntime);
        std::filesystem::permissions(FRuntime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
        FApplication = std::make_unique<zv::TLoaderApplication>(FArgc, FArgv);
        zv::RegisterWindowFonts();
    }
    void TearDown() override {
        FApplication.reset();
        std::error_code ignored;
        std::filesystem::remove_all(FRuntime, ignored);
    }

private:
    int FArgc = 1;
    char FName[12] = "shell_tests";
    char* FArgv[2] = {FName, nullptr};
    std::filesystem::path FRuntime;
    std::unique_ptr<QApplication> FApplication;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
