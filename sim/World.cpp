/*
 * Keeps one world per library, built from the scenario, world folder and trace named by the
 * environment, and rebuilds it when those variables name another world. A world holds its
 * library's simulated devices, which share one state store and trace, and a table of open handles
 * keyed by token. Listings ask the store whether each device is plugged at that moment. A
 * snapshot, once set, holds a listing for later calls. The world's mutex guards the handles, the
 * snapshot and the size-query flag.
 */
#include "sim/World.h"

#include <cstdio>
#include <cstdlib>

namespace zvsim {

namespace {

// Shared by both libraries' worlds and kept when a world is rebuilt, so tokens are never reused.
// The first token is 1, which leaves 0 free to mean no handle in OpenToken.
std::atomic<uint64_t> lastHandle{0};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool EnvIs(const char* name, const std::string& expected) {
    const char* value = std::getenv(name);
    return expected == (value ? value : "");
}

// Whether the environment still names the world of `key`. Every call of the
// libraries asks, from every device's thread: it builds no strings, since a
// full hub's allocations meet in the runtime's one heap lock.
bool EnvironmentNames(const TWorld::TKey& key) {
    if (!EnvIs("ZVSIM_SCENARIO", key.scenario) || !EnvIs("ZVSIM_TRACE", key.trace)) return false;
    const char* folder = std::getenv("ZVSIM_WORLD");
    return folder && *folder ? key.folder == folder : key.folder == WorldFolderFromEnv();
}

}  // namespace

TWorld::TWorld(TLibrary library, const TKey& key) : library(library), key(key) {
    auto loaded = std::make_shared<TScenario>();
    // A missing or unreadable scenario is reported and leaves an empty one, so the world still
    // builds but has no devices. A folder that cannot be made is only reported.
    try {
        if (key.scenario.empty()) throw TScenarioError("ZVSIM_SCENARIO is not set; the world has no devices");
        *loaded = LoadScenario(key.scenario);
    } catch (const TScenarioError& e) {
        std::fprintf(stderr, "zvsim: %s\n", e.what());
        *loaded = {};
    }
    scenario = loaded;
    try {
        EnsureFolder(key.folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvsim: %s\n", e.what());
    }
    store = std::make_shared<TStateStore>(key.folder, scenario);
    // ZVSIM_TRACE, when set, overrides the scenario's own trace setting.
    auto trace = std::make_shared<TTrace>(key.trace.empty() ? scenario->trace : key.trace);
    for (const TDeviceConfig& device : scenario->devices)
        if (device.library == library) devices.push_back(std::make_shared<TSimDevice>(device, store, trace));
}

const TListingFaults& TWorld::ListingFaults() const {
    return library == TLibrary::Ftdi ? scenario->ftdi : scenario->om;
}

std::vector<std::shared_ptr<TSimDevice>> TWorld::Listing() {
    std::vector<std::shared_ptr<TSimDevice>> listed;
    for (const auto& device : devices) {
        if (!store->Current(device->Config().serial).plugged) continue;
        // A device with listings 2 appears twice and one with 0 not at all. Plugged is read
        // through the store, which rereads state.json when another process has replaced it.
        for (uint32_t i = 0; i < device->Config().listings; ++i) listed.push_back(device);
    }
    return listed;
}

std::shared_ptr<TSimDevice> TWorld::FindDevice(const std::string& serial) const {
    for (const auto& device : devices)
        if (device->Config().serial == serial) return device;
    return nullptr;
}

uint64_t TWorld::OpenToken(const TSimDevice& device) {
    std::lock_guard lock(mutex);
    // Returns the first handle found on the device; 0 means no handle refers to it.
    for (const auto& [number, handle] : handles)
        if (handle->device.get() == &device) return number;
    return 0;
}

uint32_t TWorld::LocationOf(const TSimDevice& device) const {
    // Numbered across every scenario device, whichever library it uses, so the third gets 0x1003
    // and locations never clash between libraries. 0 means the serial is not in the scenario.
    for (size_t i = 0; i < scenario->devices.size(); ++i)
        if (scenario->devices[i].serial == device.Config().serial) return 0x1001 + static_cast<uint32_t>(i);
    return 0;
}

bool TWorld::OmCallStartsListing(bool sizeQuery) {
    std::lock_guard lock(mutex);
    // A size query always starts a listing; any other call starts one only when the call before
    // was not a size query. So a query followed by a fetch is one listing, and two fetches in a
    // row are two.
    const bool starts = sizeQuery || !afterSizeQuery;
    afterSizeQuery = sizeQuery;
    return starts;
}

void TWorld::SetSnapshot(std::vector<std::shared_ptr<TSimDevice>> listed) {
    std::lock_guard lock(mutex);
    snapshot = std::move(listed);
}

std::vector<std::shared_ptr<TSimDevice>> TWorld::Snapshot() {
    {
        std::lock_guard lock(mutex);
        // Once a snapshot is set, it is returned in place of a live listing.
        if (snapshot) return *snapshot;
    }
    return Listing();
}

uint64_t TWorld::NextToken() { return ++lastHandle; }

std::shared_ptr<THandle> TWorld::AddHandle(std::shared_ptr<TSimDevice> device, uint64_t token, uint32_t readTimeoutMs) {
    auto handle = std::make_shared<THandle>();
    handle->device = std::move(device);
    handle->token = token;
    handle->readTimeoutMs = readTimeoutMs;
    std::lock_guard lock(mutex);
    handles[handle->token] = handle;
    return handle;
}

std::shared_ptr<THandle> TWorld::FindHandle(uint64_t number) {
    std::lock_guard lock(mutex);
    auto found = handles.find(number);
    return found == handles.end() ? nullptr : found->second;
}

std::shared_ptr<THandle> TWorld::RemoveHandle(uint64_t number) {
    std::lock_guard lock(mutex);
    auto found = handles.find(number);
    if (found == handles.end()) return nullptr;
    // Returned so that the caller can still finish with the handle after it leaves the table.
    auto handle = found->second;
    handles.erase(found);
    return handle;
}

std::shared_ptr<TWorld> CurrentWorld(TLibrary library) {
    static std::mutex mutex;
    static std::shared_ptr<TWorld> worlds[2];
    auto& current = worlds[library == TLibrary::Ftdi ? 0 : 1];
    {
        std::lock_guard lock(mutex);
        if (current && EnvironmentNames(current->Key())) return current;
    }
    const TWorld::TKey key{Env("ZVSIM_SCENARIO"), WorldFolderFromEnv(), Env("ZVSIM_TRACE")};
    // Built outside the lock: building reads files and may wait for another process's flock.
    auto fresh = std::make_shared<TWorld>(library, key);
    std::lock_guard lock(mutex);
    // If another thread installed a world for the same key while this one was being built, that
    // world is kept and the fresh one is dropped.
    if (!current || !(current->Key() == key)) current = fresh;
    return current;
}

}  // namespace zvsim
