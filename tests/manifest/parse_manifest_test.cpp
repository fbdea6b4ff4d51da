#include "patcher/patch_file.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "self_update/little_memory.hpp"
#include "support/filled_text.hpp"

namespace brask::patcher {
namespace {

using testing::filled;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ParseManifest, ReadsBothEntryFormsAlike) {
    auto manifest = parse_manifest(
        "[\n"
        "  {\"fileName\": \"data\\\\maps\\\\town.bin\", \"size\": 12, \"hash\": 18446744073709551615},\n"
        "  {\"hash\": 5, \"fileName\": \"Brask.exe\", \"size\": 0},\n"
        "  [\"Brask.exe\", 0, 5],\n"
        "  {\"fileName\": \"a\", \"extra\": [{\"x\": [1, {}]}, {\"x\": 2, \"x\": 3}, \"\xFF\\ud800\", -1e400], \"size\": 1, \"hash\": 2}\n"
        "]\n  \t");
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->size(), 4u);
    EXPECT_EQ((*manifest)[0], (PatchFile{"data\\maps\\town.bin", 12, 18446744073709551615u}));
    EXPECT_EQ((*manifest)[1], (PatchFile{"Brask.exe", 0, 5}));
    EXPECT_EQ((*manifest)[1], (*manifest)[2]);
    EXPECT_EQ((*manifest)[3], (PatchFile{"a", 1, 2}));
}

TEST(ParseManifest, AnEmptyArrayIsAnEmptyManifest) {
    auto manifest = parse_manifest(" [ ] ");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_TRUE(manifest->empty());
}

struct Fault {
    std::string body;
    std::string error;
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Fault& c, std::ostream* os) {
    *os << nlohmann::json(c.body).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, RejectTheWholeManifest) {
    auto manifest = parse_manifest(GetParam().body);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Faults,
    ::testing::Values(
        Fault{"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        Fault{"", "EOF while parsing a value at line 1 column 0"},
        Fault{"[5]", "invalid type: integer `5`, expected struct PatchFile at line 1 column 2"},
        Fault{R"(["a"])", "invalid type: string \"a\", expected struct PatchFile at line 1 column 4"},
        Fault{R"([{"size":1,"hash":2}])", "missing field `fileName` at line 1 column 20"},
        Fault{R"([{"fileName":"a","size":1}])", "missing field `hash` at line 1 column 26"},
        Fault{R"([{"fileName":"a","hash":1}])", "missing field `size` at line 1 column 26"},
        Fault{R"([{"fileName":"a","fileName":"b","size":1,"hash":2}])",
              "duplicate field `fileName` at line 1 column 27"},
        Fault{R"([{"fileName":"a","size":1,"hash":2,"hash":2}])", "duplicate field `hash` at line 1 column 41"},
        Fault{R"([["a",1]])", "invalid length 2, expected struct PatchFile with 3 elements at line 1 column 8"},
        Fault{R"([["a",1,2,3]])", "trailing characters at line 1 column 11"},
        Fault{R"([{"fileName":"a","size":1,"hash":"ff"}])",
              "invalid type: string \"ff\", expected u64 at line 1 column 37"},
        Fault{R"([{"fileName":"a","size":1,"hash":"12"}])",
              "invalid type: string \"12\", expected u64 at line 1 column 37"},
        Fault{R"([{"fileName":7,"size":1,"hash":2}])",
              "invalid type: integer `7`, expected a string at line 1 column 14"},
        Fault{"[]x", "trailing characters at line 1 column 3"},
        Fault{"[] []", "trailing characters at line 1 column 4"},
        Fault{R"([{"fileName":"a","size":1,"hash":2})", "EOF while parsing a list at line 1 column 35"},
        Fault{"\xEF\xBB\xBF[]", "expected value at line 1 column 1"}));

// The size field, from the edges of the unsigned 64-bit range and beyond.
struct Size {
    std::string text;
    std::string error;  // "" when it reads as the same number
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Size& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Sizes : public ::testing::TestWithParam<Size> {};

TEST_P(Sizes, AreUnsigned64BitIntegersWrittenAsDigits) {
    const std::string body = R"([{"fileName":"a","size":)" + GetParam().text + R"(,"hash":0}])";
    auto manifest = parse_manifest(body);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_EQ(std::to_string((*manifest)[0].size), GetParam().text);
    } else {
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), GetParam().error + " at line 1 column " +
                                        std::to_string(24 + GetParam().text.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Sizes,
    ::testing::Values(Size{"0", ""}, Size{"18446744073709551615", ""},
                      Size{"18446744073709551616",
                           "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
                      Size{"-1", "invalid value: integer `-1`, expected u64"},
                      Size{"-0", "invalid type: floating point `-0.0`, expected u64"},
                      Size{"1.0", "invalid type: floating point `1.0`, expected u64"},
                      Size{"1e3", "invalid type: floating point `1000.0`, expected u64"},
                      Size{"1e400", "number out of range"},
                      Size{"null", "invalid type: null, expected u64"},
                      Size{"true", "invalid type: boolean `true`, expected u64"}));

// A manifest of the usual form: `count` entries, each a file of its own.
std::string usual_manifest(std::size_t count) {
    std::string text = "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += R"(  {"fileName": "data/maps/region_)" + std::to_string(i / 100) + "/tile_" + std::to_string(i) +
                R"(.bin", "size": )" + std::to_string(1000 + i * 37) + R"(, "hash": )" +
                std::to_string(0x9E3779B97F4A7C15u * (i + 1)) + (i + 1 < count ? "},\n" : "}\n");
    }
    return text + "]";
}

// A manifest in the compact form, names short and hashes full: `count` entries.
std::string compact_manifest(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += "[\"f" + std::to_string(100'000 + i) + ".pak\"," + std::to_string(1000 + i) + "," +
                std::to_string(0x9E3779B97F4A7C15u * (i + 1) | (std::uint64_t{1} << 63)) + "]";
    }
    return text + "]";
}

// The entries read are the most a manifest holds: one of the compact form reads
// whole, however many entries it has, even one past where their list grows.
TEST(ParseManifest, ACompactManifestReadsWithAnyNumberOfEntries) {
    for (std::size_t count : {1u, 1'000u, 65'537u, 131'073u}) {
        SCOPED_TRACE(count);
        auto manifest = parse_manifest(compact_manifest(count));
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_EQ(manifest->size(), count);
    }
}

// A manifest may hold four times its size while it is read: one item's tree at a
// time, and the entries read. An item that holds more, or more entries than any
// real list of files, stops there.
TEST(ParseManifest, ACostlyShapeStopsAtItsLimit) {
    struct Shape {
        std::string name;
        std::string body;
        std::string error;
    };
    const std::string limit = "parsed form larger than the limit of 67108864 bytes at ";
    const Shape shapes[] = {
        {"an entry holding a list of zeros",
         filled(R"([{"fileName":"a","size":1,"hash":2,"more":[)", "0", "]}]", 16 * kMiB),
         limit + "line 1 column 524332"},
        {"the smallest entries", filled("[", R"(["",0,0])", "]", 16 * kMiB), limit + "line 1 column 4718601"},
        {"strings that are no text", filled("[", "\"\xFF\"", "]", 16 * kMiB), limit + "line 1 column 1297679"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto manifest = parse_manifest(shape.body);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), shape.error);
    }
}

// Where memory is short, a manifest of any shape is read or stops at its limit,
// never for want of memory; a real one of 100,000 entries reads in full.
TEST(ParseManifest, ReadingStaysWithinItsLimit) {
    struct Case {
        std::string name;
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        {"an entry holding a list of zeros",
         filled(R"([{"fileName":"a","size":1,"hash":2,"more":[)", "0", "]}]", 64 * kMiB),
         "parsed form larger than the limit of 268435456 bytes at line 1 column 2097196"},
        {"a list of values that are no entries", filled("[", "0", "]", 64 * kMiB),
         "invalid type: integer `0`, expected struct PatchFile at line 1 column 2"},
        {"100,000 entries", usual_manifest(100'000), "100000 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = testing::with_little_memory(4 * c.body.size(), [&] {
            auto manifest = parse_manifest(c.body);
            return manifest ? std::to_string(manifest->size()) + " entries" : manifest.error();
        });
        EXPECT_EQ(answer, c.answer);
    }
}

}  // namespace
}  // namespace brask::patcher
