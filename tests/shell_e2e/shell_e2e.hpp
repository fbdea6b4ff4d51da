#pragma once
// What the end-to-end tests of the shell share: a private folder per test and
// the results that the test pages log.
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

// A fresh temporary folder with a private home, runtime and data folders, so
// that runs neither share the single-instance socket nor page storage with others.
class ShellE2e : public ::testing::Test {
protected:
    // A program folder holding a copy of `executable` (the program keeps `app`
    // and `logs` beside itself).
    std::filesystem::path program_folder(const std::string& name, const std::filesystem::path& executable) {
        return brask::testing::copy_program(executable, root_ / name);
    }

    std::filesystem::path user_log() const {
        return root_ / "data" / "com.brask.launcher" / "logs" / "Brask.log";
    }

    brask::testing::TempDir temp_{"brask-shell-e2e"};
    const std::filesystem::path root_ = temp_.path();
    // No proxy of the machine's own: the programs reach only what a test serves.
    std::map<std::string, std::string> env_ = [this] {
        auto env = brask::testing::private_user_folders(root_);
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"})
            env[name] = "";
        return env;
    }();
};

// The "RESULT <name> <json>" lines the test pages log.
inline std::map<std::string, nlohmann::json> page_results(const std::string& log) {
    std::map<std::string, nlohmann::json> results;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("RESULT ");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 7);
        auto space = rest.find(' ');
        results[rest.substr(0, space)] = nlohmann::json::parse(rest.substr(space + 1), nullptr, false);
    }
    return results;
}
