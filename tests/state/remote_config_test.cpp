/*
 * Tests how the remote configuration is read and written, and game_binary_name.
 * parse_remote_config accepts an object or an array that fills the fields in order. It skips
 * unknown keys without checking their contents, and it rejects the whole document on any error,
 * with a message that ends in a line and column. to_json_text writes one compact line, with the
 * fields in a fixed order, that reads back equal. game_binary_name falls back to Brask.exe, and it
 * stops the program once the configuration's lock is poisoned.
 */
#include "state/app_state.hpp"
#include "state/remote_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace brask {
namespace {

TEST(RemoteConfigReading, AnEmptyObjectIsTheEmptyConfiguration) {
    // Whitespace around the value, including CR LF, is accepted.
    auto config = parse_remote_config(" {}\r\n");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, RemoteConfig{});
    // news stays JSON null when it is absent.
    EXPECT_TRUE(config->news.is_null());
}

TEST(RemoteConfigReading, ReadsEveryFieldAndDropsUnknownKeys) {
    auto config = parse_remote_config(R"({
        "game_name": "Brask", "game_version": "1.2", "game_binary": "Game.exe",
        "motd": {"nested": [1, {"deep": null}]},
        "delete": [{"fileName": "old.dat", "why": 1}, ["data/old.bin"]],
        "news": {"slides_small": [], "slides_big": [{"url": "u", "title": {"en": "x", "en": "y"}}]}})");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->game_name, "Brask");
    EXPECT_EQ(config->game_version, "1.2");
    EXPECT_EQ(config->game_binary, "Game.exe");
    // Entries come either as objects with fileName, where extra keys are ignored, or as
    // one-element arrays.
    EXPECT_EQ(config->delete_list, (std::vector<DeleteEntry>{{"old.dat"}, {"data/old.bin"}}));
    // Keys sorted; of the repeated "en" the last one stays.
    EXPECT_EQ(config->news.dump(), R"({"slides_big":[{"title":{"en":"y"},"url":"u"}],"slides_small":[]})");

    // A dropped value is not read, so broken text inside it does no harm.
    auto skipped = parse_remote_config("{\"motd\": [\"\xFF\", {\"\\udc00\": 1}], \"game_name\": \"B\"}");
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(skipped->game_name, "B");
}

TEST(RemoteConfigReading, AShortArrayFillsTheFirstFields) {
    auto config = parse_remote_config(R"(["Brask", "1.2"])");
    ASSERT_TRUE(config) << config.error();
    // The fields in order are game_name, game_version, game_binary, delete and news, so the two
    // values given fill the first two.
    EXPECT_EQ(*config, (RemoteConfig{"Brask", "1.2", "", {}, nullptr}));
}

struct Rejected {
    std::string text;
    std::string error;
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Rejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(Rejects, TheWholeDocument) {
    auto config = parse_remote_config(GetParam().text);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), GetParam().error);
}

// Columns point at the last character read. In {"game_binary": null}, the final "l" of null is
// column 20. An entry ["a", "b"] fails at the closing quote of "b", column 21. A leading
// byte-order mark is refused at column 1.
INSTANTIATE_TEST_SUITE_P(
    Documents, Rejects,
    ::testing::Values(
        Rejected{R"({"game_binary": null})", "invalid type: null, expected a string at line 1 column 20"},
        Rejected{R"({"news": 1, "news": 2})", "duplicate field `news` at line 1 column 18"},
        Rejected{R"({"delete": [{"file": "a"}]})", "missing field `fileName` at line 1 column 25"},
        Rejected{R"({"delete": [{"fileName": "a", "fileName": "b"}]})",
                 "duplicate field `fileName` at line 1 column 40"},
        Rejected{R"({"delete": [[]]})", "invalid length 0, expected struct DeleteEntry with 1 element at line 1 column 14"},
        Rejected{R"({"delete": [["a", "b"]]})", "trailing characters at line 1 column 21"},
        Rejected{R"({"delete": {}})", "invalid type: map, expected a sequence at line 1 column 12"},
        Rejected{R"(["a", "b", "c", [], null, 1])", "trailing characters at line 1 column 27"},
        Rejected{"{} {}", "trailing characters at line 1 column 4"},
        Rejected{"{}\n[]", "trailing characters at line 2 column 1"},
        Rejected{"\"text\"", "invalid type: string \"text\", expected struct RemoteConfig at line 1 column 6"},
        Rejected{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        Rejected{"{\"news\": \"\\udc00\"}", "lone trailing surrogate in hex escape at line 1 column 16"},
        Rejected{"{\"game_name\": \"\xC3\"}", "invalid unicode code point at line 1 column 16"},
        Rejected{"{\"delete\": [{\"fileName\": \"\xFF\"}]}", "invalid unicode code point at line 1 column 27"},
        Rejected{"{\"news\": {\"k\\ud800\": 1}}", "lone leading surrogate in hex escape at line 1 column 18"}));

TEST(RemoteConfigWriting, TheEmptyConfigurationIsOneCompactLine) {
    // Every field is written even when it is empty, with news as null.
    EXPECT_EQ(to_json_text(RemoteConfig{}),
              R"({"game_name":"","game_version":"","game_binary":"","delete":[],"news":null})");
}

TEST(RemoteConfigWriting, KeepsTheFieldOrderAndEscapesTexts) {
    RemoteConfig config{"B\"rask", "1", "G.exe", {{"a\\b"}, {"c"}}, nlohmann::json::parse(R"({"z":1,"a":[1.0]})")};
    const std::string text = to_json_text(config);
    // The keys inside news come out sorted, "a" before "z", while the top-level fields keep their
    // fixed order; 1.0 stays a floating-point number.
    EXPECT_EQ(text, R"({"game_name":"B\"rask","game_version":"1","game_binary":"G.exe",)"
                    R"("delete":[{"fileName":"a\\b"},{"fileName":"c"}],"news":{"a":[1.0],"z":1}})");
    // What is written reads back as an equal configuration.
    EXPECT_EQ(parse_remote_config(text).value(), config);
}

TEST(GameBinaryName, FallsBackToTheFixedNameWhenEmpty) {
    AppState state("/tmp/app");
    // A fresh state has an empty game_binary, hence the fixed name.
    EXPECT_EQ(game_binary_name(state), "Brask.exe");
    // An empty game_binary read from JSON is treated the same as an absent one.
    ASSERT_TRUE(state.remote_config.set(parse_remote_config(R"({"game_binary": ""})").value()));
    EXPECT_EQ(game_binary_name(state), "Brask.exe");
    ASSERT_TRUE(state.remote_config.set(RemoteConfig{"", "", "Game.exe", {}, nullptr}));
    EXPECT_EQ(game_binary_name(state), "Game.exe");
}

TEST(GameBinaryNameDeathTest, APoisonedLockStopsTheProgram) {
    // The exception thrown inside with() is caught here. The lock is left poisoned, so the next
    // read of the configuration must stop the program with this message.
    EXPECT_DEATH(
        {
            AppState state("/tmp/app");
            try {
                (void)state.remote_config.with([](RemoteConfig&) -> int { throw std::runtime_error("task failed"); });
            } catch (const std::runtime_error&) {
            }
            game_binary_name(state);
        },
        "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace brask
