/*
 * Backs TProcess's environment merge and its output files. ChildEnvironment keeps each current
 * entry that no change names, then appends all changes. TakeOutputFiles picks the output paths and
 * records which ones are scratch; RemoveOutputFiles deletes only those.
 */
#include "support/Process.h"

#include <algorithm>
#include <cctype>

namespace zv::testing_support {

std::vector<std::string> TProcess::ChildEnvironment(const std::vector<std::string>& current,
                                                    const std::vector<std::string>& changes, bool ignoreCase) {
    auto sameName = [ignoreCase](const std::string& entry, const std::string& change) {
        // The name keeps its '=', so a change to "PATH=x" matches "PATH=..." but not
        // "PATHEXT=...".
        const std::string name = change.substr(0, change.find('=') + 1);
        if (entry.size() < name.size()) return false;
        // With ignoreCase, letters are compared as lowercase, so "Path=" matches "PATH=".
        return std::equal(name.begin(), name.end(), entry.begin(), [ignoreCase](char a, char b) {
            return ignoreCase
                       ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                       : a == b;
        });
    };
    std::vector<std::string> env;
    for (const std::string& entry : current)
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return sameName(entry, c); }))
            env.push_back(entry);
    // Changes come after every kept entry, in the order they were given.
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

void TProcess::TakeOutputFiles(const TOptions& options) {
    static int runs = 0;
    // The process id keeps parallel test processes apart, and the static counter keeps successive
    // runs within one process apart.
    const std::string tag = std::to_string(CurrentProcessId()) + "-" + std::to_string(runs++);
    auto scratch = [&](const std::string& name) {
        return std::filesystem::temp_directory_path() / ("zv-process-" + name + "-" + tag + ".txt");
    };
    FOut = options.out.empty() ? scratch("out") : options.out;
    FErr = options.err.empty() ? scratch("err") : options.err;
    // Only scratch files are owned, so paths the caller passed survive RemoveOutputFiles.
    FOwnsOut = options.out.empty();
    FOwnsErr = options.err.empty();
}

void TProcess::RemoveOutputFiles() {
    // Errors such as a file that was never created are ignored.
    std::error_code ignored;
    if (FOwnsOut) std::filesystem::remove(FOut, ignored);
    if (FOwnsErr) std::filesystem::remove(FErr, ignored);
}

}  // namespace zv::testing_support
