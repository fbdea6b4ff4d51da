#pragma once
// The real logging facility, installed into a folder of its own for one test.
//
//   LogCapture log;
//   ...
//   EXPECT_THAT(log.text(), HasSubstr("[app_lib::launcher][ERROR] Game binary not found: "));
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "log/install.hpp"

namespace brask::testing {

class LogCapture {
public:
    LogCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brask-log-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        installed_ = log::install({.user_folder = root_ / "user",
                                   .user_name = "Brask",
                                   .program_folder = root_ / "program",
                                   .program_name = "brask"})
                         .has_value();
    }
    ~LogCapture() {
        log::detail::uninstall();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool installed() const { return installed_; }

    // Every line written so far.
    std::string text() const {
        std::ifstream in(root_ / "program" / "brask.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path root_;
    bool installed_ = false;
};

}  // namespace brask::testing
