/*
 * Shared test helpers: read_file returns a file's raw bytes, and write_file creates the parent
 * folders first. LogFolder makes a unique folder under the test temp directory and hands out a
 * setup whose names match user_file and program_file. On teardown it uninstalls the facility and
 * then removes the folder.
 */
#pragma once
// A fresh pair of log folders per test, and the facility put back as before install.
#include "log/install.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brask::log::testing_support {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "brask-log-XXXXXX";
        // mkdtemp fills in the XXXXXX within the buffer itself. The assertion ends the test if no
        // folder could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // The facility is uninstalled before the folder holding its open files is removed, and
        // that also closes the gate for the next test.
        detail::uninstall();
        std::filesystem::remove_all(root);
    }

    // The user file is named Brask.log and the program file brask.log, so these names must stay in
    // step with the paths below.
    LogSetup setup() const {
        return {.user_folder = root / "user" / "logs", .user_name = "Brask",
                .program_folder = root / "program" / "logs", .program_name = "brask"};
    }
    std::filesystem::path user_file() const { return root / "user" / "logs" / "Brask.log"; }
    std::filesystem::path program_file() const { return root / "program" / "logs" / "brask.log"; }

    std::filesystem::path root;
};

}  // namespace brask::log::testing_support
