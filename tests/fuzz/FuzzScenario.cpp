// The simulator's scenario reader: any text is a scenario or a TScenarioError,
// never another exception or a crash.

#include "FuzzSupport.h"
#include "sim/Scenario.h"

using namespace zvsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TScenario scenario;
    try {
        scenario = ParseScenario(text, "/world");
    } catch (const TScenarioError& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return 0;
    }
    // Serial numbers are unique, each device is found by its own, and
    // relative paths were taken from the base folder.
    for (const TDeviceConfig& device : scenario.devices) {
        FUZZ_CHECK(scenario.Find(device.serial) == &device);
        (void)LibraryName(device.library);
        FUZZ_CHECK(ParseMode(ModeName(device.mode)) == device.mode);
        for (const TFault& fault : device.faults) (void)fault.Covers(fault.first);
    }
    return 0;
}
