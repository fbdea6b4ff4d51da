#include "json/read.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace brask::json {
namespace {

// A record with one required and two defaulted fields, as the program's records are built.
struct Sample {
    std::string name;
    std::uint64_t count = 7;
    std::vector<Sample> children;
};

Status read_value(const Node& node, Sample& out) {
    return read_record(node, "struct Sample",
                       {required("name", out.name), field("count", out.count), field("children", out.children)});
}

struct RecordCase {
    std::string text;
    std::string error;  // "" when it reads
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Record : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Record, ReadsOrNamesTheFault) {
    auto sample = read<Sample>(GetParam().text);
    if (GetParam().error.empty()) {
        EXPECT_TRUE(sample) << sample.error();
    } else {
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Record,
    ::testing::Values(
        RecordCase{R"({"name":"a"})", ""},
        RecordCase{R"({"other":[{"x":[1,{"y":null}]},{"x":2,"x":3}],"name":"a"})", ""},
        RecordCase{R"(["a", 1, [["b"]]])", ""},
        RecordCase{R"(["a"])", ""},
        RecordCase{R"({"count":1})", "missing field `name` at line 1 column 11"},
        RecordCase{R"([])", "invalid length 0, expected struct Sample with 3 elements at line 1 column 2"},
        RecordCase{R"(["a",1,[],true])", "trailing characters at line 1 column 14"},
        RecordCase{R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
        RecordCase{R"({"name":"a","children":[{"name":"b","count":1,"count":1}]})",
                   "duplicate field `count` at line 1 column 53"},
        RecordCase{R"({"children":[{}],"name":"a"})", "missing field `name` at line 1 column 15"},
        RecordCase{R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        RecordCase{R"({"name":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
        RecordCase{R"({"name":"a","children":{}})", "invalid type: map, expected a sequence at line 1 column 24"},
        RecordCase{R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        RecordCase{R"({"Name":"a"})", "missing field `name` at line 1 column 12"},
        RecordCase{R"({"na\u006de":"a"})", ""},
        RecordCase{"{\"other\":{\"k\xFF\":[\"\xC3\", \"\\ud800\"]},\"name\":\"a\"}", ""},
        RecordCase{"{\"name\":\"\xFF\"}", "invalid unicode code point at line 1 column 10"},
        RecordCase{"{\"name\":\"\\udc00\"}", "lone trailing surrogate in hex escape at line 1 column 15"},
        RecordCase{"{\"\xFF\":1,\"name\":\"a\"}", "invalid unicode code point at line 1 column 3"},
        RecordCase{"[\"a\",1,[{\"name\":\"\xFF\"}]]", "invalid unicode code point at line 1 column 18"}));

// Reading a list item by item answers exactly what reading the whole tree does:
// the same values, and the same first error, a syntax error anywhere coming first.
TEST(List, ReadsItemByItemAsTheWholeTreeWould) {
    const std::vector<std::string> texts = {
        R"([])",
        R"([{"name":"a"},["b",2],{"name":"c","children":[{"name":"d"}]}])",
        R"([{"name":"a"},{"count":1},{"name":7}])",
        R"([{"name":"a"},{"count":1},{"name":"b"})",
        R"([{"name":"a"},{"count":1}] x)",
        R"([{"name":"a"},"b",null])",
        R"([1,[2,[3]]])",
        R"({"name":"a"})",
        R"("a")",
        std::string("[{\"name\":\"a\"}]\0", 15),
        "[{\"name\":\"\xFF\"}]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto whole = read<std::vector<Sample>>(text);
        const auto listed = read_list<Sample>(text);
        ASSERT_EQ(listed.has_value(), whole.has_value());
        if (!whole) {
            EXPECT_EQ(listed.error(), whole.error());
            continue;
        }
        ASSERT_EQ(listed->size(), whole->size());
        for (std::size_t i = 0; i < whole->size(); ++i) {
            EXPECT_EQ((*listed)[i].name, (*whole)[i].name);
            EXPECT_EQ((*listed)[i].count, (*whole)[i].count);
            EXPECT_EQ((*listed)[i].children.size(), (*whole)[i].children.size());
        }
    }
}

TEST(AnyValue, SortsKeysAndKeepsTheLastOfARepeatedKey) {
    auto value = read<nlohmann::json>(R"({"b":1,"a":{"z":1,"z":[2,-3,1.0,-0,"x",false,null]}})");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->dump(), R"({"a":{"z":[2,-3,1.0,-0.0,"x",false,null]},"b":1})");
    EXPECT_TRUE((*value)["a"]["z"][0].is_number_unsigned());
    EXPECT_TRUE((*value)["a"]["z"][1].is_number_integer());
}

TEST(AnyValue, StillHoldsTheSyntaxRules) {
    EXPECT_FALSE(read<nlohmann::json>("{\"a\":\"\\ud800\"}"));
    EXPECT_FALSE(read<nlohmann::json>("[{\"a\":[\"\xFF\"]}]"));
    EXPECT_FALSE(read<nlohmann::json>("{\"\xFF\":1}"));
    EXPECT_FALSE(read<nlohmann::json>("1 2"));
}

TEST(Containers, OptionalTakesNullAndMapKeepsTheLastRepeat) {
    auto missing = read<std::optional<std::string>>("null");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(read<std::optional<std::string>>("\"x\"").value(), "x");

    using Counts = std::map<std::string, std::uint64_t>;
    auto map = read<Counts>(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(*map, (Counts{{"a", 3}, {"b", 2}}));
    EXPECT_EQ(read<Counts>("[]").error(),
              "invalid type: sequence, expected a map at line 1 column 1");
}

}  // namespace
}  // namespace brask::json
