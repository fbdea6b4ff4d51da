#include "self_update/version.hpp"

#include <gtest/gtest.h>

namespace brask::self_update {
namespace {

config::SemanticVersion version(std::string_view text) {
    auto parsed = parse_feed_version(text);
    if (!parsed) throw std::runtime_error(parsed.error());
    return *parsed;
}

TEST(SelfUpdateVersion, Ordering) {
    struct Case {
        std::string_view lower, higher;
    };
    // Each pair is strictly ordered; the list covers every rule of the ordering.
    const Case cases[] = {
        {"0.2.25", "0.2.26"},
        {"0.2.25", "0.3.0"},
        {"0.9.99", "1.0.0"},
        {"0.2.9", "0.2.10"},                // numbers, not text
        {"0.2.25-beta", "0.2.25"},          // a pre-release is below its release
        {"0.2.25", "0.2.26-beta"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},   // a longer list is higher
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numbers below words
        {"1.0.0-beta.2", "1.0.0-beta.11"},  // numeric identifiers numerically
        {"1.0.0-beta", "1.0.0-rc.1"},
        {"1.0.0", "1.0.0+build"},           // no build part is lowest
        {"1.0.0+1", "1.0.0+2"},
        {"1.0.0+2", "1.0.0+10"},
        {"1.0.0-rc.1+zzz", "1.0.0"},        // pre-release decides before build
    };
    for (const auto& c : cases) {
        EXPECT_LT(compare_versions(version(c.lower), version(c.higher)), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(compare_versions(version(c.higher), version(c.lower)), 0) << c.higher << " > " << c.lower;
    }
    EXPECT_EQ(compare_versions(version("0.2.25"), version("v0.2.25")), 0);
    EXPECT_EQ(compare_versions(version("1.0.0-rc.1+b"), version("1.0.0-rc.1+b")), 0);
}

TEST(SelfUpdateVersion, FeedTextDropsLeadingVs) {
    EXPECT_EQ(version_text(version("v0.2.26")), "0.2.26");
    EXPECT_EQ(version_text(version("vv1.2.3-beta.1+exp.sha")), "1.2.3-beta.1+exp.sha");
    EXPECT_FALSE(parse_feed_version("0.2"));
    EXPECT_FALSE(parse_feed_version("V0.2.26"));
    EXPECT_FALSE(parse_feed_version(""));
}

}  // namespace
}  // namespace brask::self_update
