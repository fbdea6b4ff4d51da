/*
 * Checks the channel description built into the program and the URLs derived from a base. It
 * covers the embedded text and the entry parsed from it, and the two JSON shapes
 * parse_channel_entry accepts, object and three-element array. It also checks the exact error
 * messages with line and column, the exit path of channel_or_exit, and a table of bases run
 * through the four endpoint builders.
 */
#include "config/channel.hpp"
#include "config/endpoints.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace brask::config {
namespace {

TEST(CompiledChannel, IsTheShippedTextByteForByte) {
    const std::string_view text = embedded::kChannelsJsonText;
    // The raw embedded bytes are checked, CRLF line endings included, before anything is parsed.
    EXPECT_TRUE(text.starts_with("{\r\n  \"channel\": \"live\",\r\n"));
    EXPECT_TRUE(text.ends_with("/\"\r\n}\r\n"));

    const ChannelEntry& entry = channel();
    EXPECT_EQ(entry.channel, "live");
    EXPECT_EQ(entry.product_name, "Brask");
    EXPECT_TRUE(entry.patch_base_url.starts_with("https://"));
    EXPECT_TRUE(entry.patch_base_url.ends_with("/"));
    EXPECT_EQ(&channel(), &entry);  // read once, the same value afterwards
    // manifest_url with no argument works from the compiled base, so it must equal that base plus
    // files.json.
    EXPECT_EQ(manifest_url(), entry.patch_base_url + "files.json");
}

TEST(ChannelText, SkipsFurtherKeysAndTakesTheArrayForm) {
    // Keys come in a different order than the struct's, with an unknown key holding nested values
    // between them; both must be passed over without error.
    auto object = parse_channel_entry(
        " {\"channel\":\"beta\",\"notes\":{\"a\":[1,2]},\"product_name\":\"Brask\",\"patch_base_url\":\"https://p/\"}\n");
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(*object, (ChannelEntry{"beta", "Brask", "https://p/"}));

    // The array form is read by position as channel, product name, base URL, and must give the
    // same entry as the object.
    auto array = parse_channel_entry(R"(["beta","Brask","https://p/"])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*array, *object);
}

TEST(ChannelText, NamesWhatIsWrong) {
    // Positions are 1-based: the text is 41 characters long and the missing key is reported at
    // column 41, its closing brace.
    EXPECT_EQ(parse_channel_entry(R"({"channel":"live","product_name":"Brask"})").error(),
              "missing field `patch_base_url` at line 1 column 41");
    // Column 24 is the closing quote of the second "channel" key, so the duplicate is caught
    // before its value is read.
    EXPECT_EQ(parse_channel_entry(R"({"channel":"a","channel":"b"})").error(),
              "duplicate field `channel` at line 1 column 24");
    EXPECT_EQ(parse_channel_entry(R"({"channel":1})").error(),
              "invalid type: integer `1`, expected a string at line 1 column 12");
    // Column 16 is the closing bracket, where the array turned out to hold only 2 of 3 elements.
    EXPECT_EQ(parse_channel_entry(R"(["live","Brask"])").error(),
              "invalid length 2, expected struct ChannelEntry with 3 elements at line 1 column 16");
    // The object ends at column 55; column 56 is a space that is skipped, and the stray x at
    // column 57 is what is reported.
    EXPECT_EQ(parse_channel_entry("{\"channel\":\"a\",\"product_name\":\"b\",\"patch_base_url\":\"c\"} x").error(),
              "trailing characters at line 1 column 57");
}

TEST(ChannelTextDeathTest, AMalformedTextStopsTheProgramWithStatus101) {
    // EXPECT_EXIT runs the call in a child process and matches its status and its standard error
    // output.
    EXPECT_EXIT(channel_or_exit(R"({"channel":"live","product_name":"Brask"})"), ::testing::ExitedWithCode(101),
                "channels.json is malformed at compile time: missing field `patch_base_url` at line 1 column 41");
}

// One table row: a base URL and the four URLs expected from it.
struct Endpoint {
    std::string base;
    std::string files;
    std::string manifest;
    std::string config;
    std::string updater;
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Endpoint& c, std::ostream* os) {
    *os << nlohmann::json(c.base).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Endpoints : public ::testing::TestWithParam<Endpoint> {};

// Each builder adds one slash only when the base lacks a trailing one, so a base ending in two
// slashes keeps both, and an empty base gives a path starting with a slash.
TEST_P(Endpoints, AppendTheSuffixToTheBaseWithOneSlash) {
    const Endpoint& e = GetParam();
    EXPECT_EQ(files_base_url(e.base), e.files);
    EXPECT_EQ(manifest_url(e.base), e.manifest);
    EXPECT_EQ(remote_config_url(e.base), e.config);
    EXPECT_EQ(updater_endpoint_url(e.base), e.updater);
}

// The rows cover a trailing slash, none, an empty base, a double slash and a base with a space,
// which is passed through without escaping.
INSTANTIATE_TEST_SUITE_P(
    Bases, Endpoints,
    ::testing::Values(
        Endpoint{"https://p.example/live/", "https://p.example/live/files/", "https://p.example/live/files.json",
                 "https://p.example/live/config.json", "https://p.example/live/update/{{target}}-{{arch}}.json"},
        Endpoint{"https://p.example/live", "https://p.example/live/files/", "https://p.example/live/files.json",
                 "https://p.example/live/config.json", "https://p.example/live/update/{{target}}-{{arch}}.json"},
        Endpoint{"", "/files/", "/files.json", "/config.json", "/update/{{target}}-{{arch}}.json"},
        Endpoint{"https://p.example//", "https://p.example//files/", "https://p.example//files.json",
                 "https://p.example//config.json", "https://p.example//update/{{target}}-{{arch}}.json"},
        Endpoint{"p.example/a b", "p.example/a b/files/", "p.example/a b/files.json", "p.example/a b/config.json",
                 "p.example/a b/update/{{target}}-{{arch}}.json"}));

}  // namespace
}  // namespace brask::config
