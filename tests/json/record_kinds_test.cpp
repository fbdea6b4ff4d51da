// Every record the program reads goes through the one JSON reader: after the value
// only whitespace may follow, whatever the bytes are, a NUL byte included.
#include "app/settings_file.hpp"
#include "config/channel.hpp"
#include "json/parse.hpp"
#include "patcher/patch_file.hpp"
#include "self_update/feed.hpp"
#include "state/remote_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace brask::json {
namespace {

template <class T>
Status only_status(const Result<T>& read) {
    if (!read) return fail(read.error());
    return {};
}

Status read_feed(std::string_view text) {
    auto document = parse(text);
    if (!document) return fail(document.error());
    return only_status(self_update::read_update_feed(*document));
}

struct RecordKind {
    std::string name;
    std::function<Status(std::string_view)> read;
    std::string text;      // a valid record on one line
    std::string nul_error; // the error for the text followed by a NUL byte
};

void PrintTo(const RecordKind& kind, std::ostream* os) { *os << kind.name; }

class AfterTheValue : public ::testing::TestWithParam<RecordKind> {};

TEST_P(AfterTheValue, ANulByteOrAnythingBehindItIsTrailingText) {
    const RecordKind& kind = GetParam();
    Status valid = kind.read(kind.text);
    ASSERT_TRUE(valid) << valid.error();
    EXPECT_TRUE(kind.read(kind.text + " \r\n\t")) << "whitespace may follow";

    for (const std::string& tail : {std::string(1, '\0'), std::string("\0 trailing garbage", 18),
                                    std::string(" \0\0", 3)}) {
        Status read = kind.read(kind.text + tail);
        ASSERT_FALSE(read) << "followed by " << tail.size() << " bytes";
        if (tail[0] == '\0') {
            EXPECT_EQ(read.error(), kind.nul_error);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, AfterTheValue,
    ::testing::Values(
        RecordKind{"settings", [](std::string_view text) { return only_status(read_close_to_tray(text)); },
                   R"({"close_to_tray":true})", "trailing characters at line 1 column 23"},
        RecordKind{"remote_config", [](std::string_view text) { return only_status(parse_remote_config(text)); },
                   R"({"game_name":"a"})", "trailing characters at line 1 column 18"},
        RecordKind{"channel",
                   [](std::string_view text) { return only_status(config::parse_channel_entry(text)); },
                   R"({"channel":"live","product_name":"Brask","patch_base_url":"https://p/"})",
                   "trailing characters at line 1 column 72"},
        RecordKind{"manifest", [](std::string_view text) { return only_status(patcher::parse_manifest(text)); },
                   R"([{"fileName":"a","size":1,"hash":2}])", "trailing characters at line 1 column 37"},
        RecordKind{"update_feed", read_feed,
                   R"({"version":"0.2.26","url":"https://p/a","signature":"s"})",
                   "trailing characters at line 1 column 57"}),
    [](const ::testing::TestParamInfo<RecordKind>& info) { return info.param.name; });

}  // namespace
}  // namespace brask::json
