/*
 * Tests reading the update feed from parsed JSON and the helpers around it: choosing a platform
 * entry by preference, the platform keys of each build, RFC 3339 dates, filling placeholders into
 * the endpoint URL and parsing URLs. Most tests pass JSON text through a small reader that parses
 * it and then reads the feed, checking either the fields read or the start of the error text.
 */
#include "self_update/feed.hpp"
#include "self_update/url.hpp"
#include "self_update/version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace brask::self_update {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// JSON syntax errors come back as they are; only a well-formed document reaches the feed reader.
Result<UpdateFeed> read(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return fail(document.error());
    return read_update_feed(*document);
}

// Keys in order of preference: the bundle-specific key is tried before the plain one.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-appimage", "linux-x86_64"};

TEST(SelfUpdateFeed, ReadsTheFields) {
    // The leading v of the version is dropped, and the unknown field extra is ignored.
    auto feed = read(R"({"version":"v0.2.26","notes":"fixes","pub_date":"2026-12-17T04:36:02.123+01:00",
        "platforms":{"linux-x86_64":{"url":"https://h/b.AppImage","signature":"c2ln"}},"extra":[1,2]})");
    ASSERT_TRUE(feed) << feed.error();
    EXPECT_EQ(version_text(feed->version), "0.2.26");
    EXPECT_EQ(feed->notes, "fixes");
    EXPECT_EQ(feed->pub_date, "2026-12-17T04:36:02.123+01:00");
    ASSERT_TRUE(feed->platforms);
    EXPECT_EQ(feed->platforms->at("linux-x86_64"), (PlatformEntry{"https://h/b.AppImage", "c2ln"}));

    // A feed without platforms may name its version with name instead of version and give url and
    // signature at the top level.
    auto named = read(R"({"name":"0.3.0","url":"https://h/a","signature":"s"})");
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(version_text(named->version), "0.3.0");
}

TEST(SelfUpdateFeed, Errors) {
    struct Case {
        std::string_view feed;
        std::string_view error;  // the start of the error text
    };
    // Giving both version and name counts as a duplicate, so they fill one field; pub_date must be
    // a real date, so February 30 fails even though its shape is right.
    const Case cases[] = {
        {R"({"version":1,"url":"https://h/a","signature":"s"})", "invalid type: integer `1`, expected a string"},
        {R"({"url":"https://h/a","signature":"s"})", "missing field `version`"},
        {R"({"version":"0.2.26","name":"0.2.27","url":"https://h/a","signature":"s"})", "duplicate field `version`"},
        {R"({"version":"0.2","url":"https://h/a","signature":"s"})", "invalid version text"},
        {R"({"version":"0.2.26","pub_date":"yesterday","url":"https://h/a","signature":"s"})",
         "invalid value for `pub_date`: \"yesterday\""},
        {R"({"version":"0.2.26","pub_date":"2026-02-30T00:00:00Z","url":"https://h/a","signature":"s"})",
         "invalid value for `pub_date`"},
        {R"({"version":"0.2.26","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.2.26","url":"https://h/a"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"0.2.26","url":"not a url","signature":"s"})", "Bad scheme at line 1 column"},
        {R"({"version":"0.2.26","platforms":{"linux-x86_64":{"url":"https://h/a"}}})", "missing field `signature`"},
        {R"({"version":"0.2.26","platforms":[]})", "invalid type: sequence, expected a map"},
    };
    for (const auto& c : cases) {
        auto feed = read(c.feed);
        ASSERT_FALSE(feed) << c.feed;
        EXPECT_THAT(feed.error(), StartsWith(std::string(c.error))) << c.feed;
    }
}

TEST(SelfUpdateFeed, PlatformChoice) {
    auto both = read(R"({"version":"1.0.0","platforms":{
        "linux-x86_64":{"url":"https://h/plain","signature":"p"},
        "linux-x86_64-appimage":{"url":"https://h/kind","signature":"k"}}})");
    ASSERT_TRUE(both) << both.error();
    std::vector<std::string> tried;
    // tried records each key looked up; the preferred key is found first, so the plain one is
    // never tried even though the JSON lists it first.
    auto entry = choose_platform_entry(*both, kLinuxKeys, [&](std::string_view key) { tried.emplace_back(key); });
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->url, "https://h/kind");
    EXPECT_EQ(tried, std::vector<std::string>{"linux-x86_64-appimage"});

    auto plain = read(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"p"}}})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(choose_platform_entry(*plain, kLinuxKeys)->url, "https://h/plain");

    // With `platforms` present, the top-level fields are not looked at.
    auto beside = read(R"({"version":"1.0.0","url":"https://h/top","signature":"t",
        "platforms":{"linux-aarch64":{"url":"https://h/arm","signature":"a"}}})");
    ASSERT_TRUE(beside);
    auto none = choose_platform_entry(*beside, kLinuxKeys);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
              "response `platforms` object");

    // Without platforms, the top-level url and signature form the entry, whatever keys are asked
    // for.
    auto single = read(R"({"version":"1.0.0","url":"https://h/top","signature":"t"})");
    ASSERT_TRUE(single);
    EXPECT_EQ(choose_platform_entry(*single, kLinuxKeys), (PlatformEntry{"https://h/top", "t"}));
}

TEST(SelfUpdateFeed, PlatformKeysOfBothBuilds) {
    // The Windows keys name the i686 architecture outright, while the Linux keys follow the
    // architecture of this build.
    EXPECT_EQ(platform_keys(kWindowsPlatform), (std::vector<std::string>{"windows-i686-nsis", "windows-i686"}));
    EXPECT_EQ(platform_keys(kLinuxPlatform)[0], "linux-" + std::string(kBuildArch) + "-appimage");
}

TEST(SelfUpdateFeed, Rfc3339) {
    // Accepted: a lower-case t and z, a space between date and time, and a leap second with a
    // fraction and a negative offset.
    for (std::string_view good : {"2026-12-17T04:36:02Z", "2026-12-17t04:36:02z", "2024-02-29T23:59:60.5-05:30",
                                  "2026-12-17 04:36:02+00:00"})
        EXPECT_TRUE(is_rfc3339(good)) << good;
    // Rejected: a date alone, a missing offset, February 29 of a non-leap year, month 13, hour 24,
    // a dot with no digits, an offset without its colon, and trailing space.
    for (std::string_view bad : {"2026-12-17", "2026-12-17T04:36:02", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                                 "2026-12-17T24:00:00Z", "2026-12-17T04:36:02.Z", "2026-12-17T04:36:02+0100",
                                 "2026-12-17T04:36:02Z "})
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

TEST(SelfUpdateUrl, PlaceholdersInBothForms) {
    config::SemanticVersion current{1, 2, 3, "rc.1", "b+c"};
    std::string plain = "https://h/update/{{target}}-{{arch}}-{{bundle_type}}.json?v={{current_version}}";
    // The prerelease and build parts join the version, and each + is percent-encoded, giving
    // 1.2.3-rc.1%2Bb%2Bc.
    EXPECT_EQ(fill_endpoint(plain, current, kWindowsPlatform),
              "https://h/update/windows-i686-nsis.json?v=1.2.3-rc.1%2Bb%2Bc");
    // The same placeholders with their braces percent-encoded as %7B and %7D are found and
    // replaced too.
    std::string encoded = "https://h/update/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D.json?v=%7B%7Bcurrent_version%7D%7D";
    EXPECT_EQ(fill_endpoint(encoded, current, kLinuxPlatform),
              "https://h/update/linux-" + std::string(kBuildArch) + ".json?v=1.2.3-rc.1%2Bb%2Bc");
}

TEST(SelfUpdateUrl, Parse) {
    auto url = parse_url("HTTPS://example.org/update/{{target}}-{{arch}}.json");
    ASSERT_TRUE(url) << url.error();
    // The scheme comes back lower-cased and any scheme is accepted, while text with no scheme or
    // with a space in the host is refused.
    EXPECT_EQ(url->scheme, "https");
    EXPECT_THAT(url->text, HasSubstr("example.org/update/"));
    EXPECT_EQ(parse_url("foo://x/y")->scheme, "foo");
    EXPECT_FALSE(parse_url("update.json"));
    EXPECT_FALSE(parse_url("https://exa mple.org/"));
}

}  // namespace
}  // namespace brask::self_update
