#include "app/settings_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace brask {
namespace {

namespace fs = std::filesystem;

// Points the user's config folder at a fresh temporary folder for one test.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1); }

    fs::path file() const { return home_ / "com.brask.launcher/settings.json"; }

    testing::TempDir home_{"brask-settings"};
};

TEST_F(SettingsFile, LivesUnderTheIdentifierInTheConfigFolder) {
    EXPECT_EQ(settings_path(), file());
}

TEST_F(SettingsFile, AMissingFileMeansFalseAndTheFirstSaveCreatesIt) {
    EXPECT_FALSE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": true\n}");
    EXPECT_EQ(fs::file_size(file()), 27u);
    EXPECT_TRUE(load_close_to_tray());

    save_close_to_tray(false);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": false\n}");
    EXPECT_EQ(fs::file_size(file()), 28u);
    EXPECT_FALSE(load_close_to_tray());
}

TEST_F(SettingsFile, ASaveReplacesACompactFile) {
    testing::write_file(file(), R"({"close_to_tray":true, "padding": "a much longer text than the new file"})");
    EXPECT_TRUE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": true\n}");
}

TEST_F(SettingsFile, AnUnwritableFolderIsIgnored) {
    testing::write_file(home_ / "com.brask.launcher", "a file where the folder should be");
    save_close_to_tray(true);
    EXPECT_FALSE(load_close_to_tray());
}

TEST_F(SettingsFile, AFileThatCannotBeReadMeansFalse) {
    fs::create_directories(file());  // a folder where the file should be
    EXPECT_FALSE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_FALSE(load_close_to_tray());
}

struct Content {
    std::string text;
    bool close_to_tray;
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Content& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Contents : public SettingsFile, public ::testing::WithParamInterface<Content> {};

TEST_P(Contents, ReadAsTheStoredChoiceOrFalse) {
    testing::write_file(file(), GetParam().text);
    EXPECT_EQ(load_close_to_tray(), GetParam().close_to_tray) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Contents,
    ::testing::Values(Content{R"({"close_to_tray":true})", true},
                      Content{"{\r\n\t\"close_to_tray\" : true }\r\n", true},
                      Content{R"({"other": [{"a": [1, {"b": null}]}], "close_to_tray": true})", true},
                      Content{R"({"other": 1})", false},
                      Content{R"({"close_to_tray": true, "close_to_tray": true})", false},
                      Content{R"({"close_to_tray": "true"})", false},
                      Content{R"({"close_to_tray": null})", false},
                      Content{R"({"close_to_tray": 1})", false},
                      Content{"[true]", true},
                      Content{"[]", false},
                      Content{"[true, false]", false},
                      Content{"true", false},
                      Content{"", false},
                      Content{"\xEF\xBB\xBF{\"close_to_tray\": true}", false},
                      Content{"{\"close_to_tray\": true} x", false},
                      Content{std::string("{\"close_to_tray\":true}\0", 23), false},
                      Content{std::string("{\"close_to_tray\":true}\0 trailing garbage", 40), false},
                      Content{"{\"close_to_tray\": true, \"n\": \"\xFF\"}", false},
                      Content{"{\"n\": [\"\\ud800\"], \"close_to_tray\": true}", true}));

}  // namespace
}  // namespace brask
