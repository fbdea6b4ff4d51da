#include "patcher/patch_file.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace brask::patcher {
namespace {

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

}  // namespace
}  // namespace brask::patcher
