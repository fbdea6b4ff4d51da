/*
 * Checks parse, which turns JSON text into a tree of Node values or returns a message naming the
 * problem with its line and column. Syntax errors and nesting past kMaxDepth stop the parse.
 * Invalid UTF-8, a lone surrogate escape or a number beyond a double's range does not: the node's
 * fault, or a member's key_fault, holds the message instead. With TooDeep::IsAFault, a value
 * nested too deep becomes a null carrying the fault, and reading goes on after it. Nodes keep
 * start and end positions, and objects keep repeated keys.
 */
#include "json/parse.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace brask::json {
namespace {

struct SyntaxCase {
    std::string text;
    std::string error;  // "" when the text is valid
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const SyntaxCase& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Runs once for each SyntaxCase listed below. gtest finds PrintTo by lookup in this namespace to
// name each case.
class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

// A case with an empty error must parse, and any other case must fail with exactly that message.
TEST_P(Syntax, AcceptsOrNamesTheProblemAndPlace) {
    const SyntaxCase& c = GetParam();
    auto node = parse(c.text);
    if (c.error.empty()) {
        EXPECT_TRUE(node) << node.error();
    } else {
        ASSERT_FALSE(node);
        EXPECT_EQ(node.error(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Syntax,
    ::testing::Values(
        SyntaxCase{" \t\r\n[1, {\"a\": null}]\r\n \t", ""},
        SyntaxCase{"\"\\u00e9\\ud83d\\ude00\\n\"", ""},
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        SyntaxCase{"\f{}", "expected value at line 1 column 1"},
        SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"[1,\n", "EOF while parsing a value at line 2 column 0"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
        SyntaxCase{"[1]\n\n  {}", "trailing characters at line 3 column 3"},
        SyntaxCase{"{} {}", "trailing characters at line 1 column 4"},
        // A NUL byte is a byte like any other, never the end of the text.
        SyntaxCase{std::string("{}\0", 3), "trailing characters at line 1 column 3"},
        SyntaxCase{std::string("[1]\n\0 [2]", 9), "trailing characters at line 2 column 1"},
        SyntaxCase{std::string("1\0", 2), "trailing characters at line 1 column 2"},
        SyntaxCase{std::string("\0", 1), "expected value at line 1 column 1"},
        SyntaxCase{std::string("[1,\0]", 5), "expected value at line 1 column 4"},
        SyntaxCase{std::string("\"a\0\"", 4),
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[1,]", "expected value at line 1 column 4"},
        SyntaxCase{"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
        SyntaxCase{"[01]", "expected `,` or `]` at line 1 column 3"},
        SyntaxCase{"[1.]", "invalid number at line 1 column 4"},
        SyntaxCase{"// note\n{}", "expected value at line 1 column 1"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"}));

// A string that is no valid text still parses: its node carries the fault, for
// the readers that read it (a skipped value may hold one).
TEST(BrokenText, ParsesWithTheFaultOnItsNode) {
    const SyntaxCase cases[] = {
        {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\n \"a\xFF\"", "invalid unicode code point at line 2 column 4"},
        {"\"\\ud83d\\ude00 \xC3\xA9\"", ""},
    };
    for (const SyntaxCase& c : cases) {
        auto node = parse(c.text);
        ASSERT_TRUE(node) << c.error;
        EXPECT_EQ(node->fault, c.error);
    }
    // A number beyond the range of a double likewise.
    for (const SyntaxCase& c : {SyntaxCase{"1e400", "number out of range at line 1 column 5"},
                                SyntaxCase{"[1,\n -2.5E+309 ]", "number out of range at line 2 column 10"},
                                SyntaxCase{"1e-400", ""}}) {
        auto node = parse(c.text);
        ASSERT_TRUE(node) << c.error;
        // The number is the root itself, or item 1 when the root is an array. The column is the
        // number's last character. 1e-400 only underflows and carries no fault.
        const Node& number = std::holds_alternative<Array>(node->value) ? std::get<Array>(node->value)[1] : *node;
        EXPECT_EQ(number.fault, c.error) << c.text;
    }
    // A key that is not valid UTF-8 marks only its own member's key_fault. Counting from the brace
    // at column 1, the \xFF byte falls at column 10.
    auto keyed = parse("{\"ok\":1,\"\xFF\":2}");
    ASSERT_TRUE(keyed) << keyed.error();
    const auto& members = std::get<Object>(keyed->value);
    EXPECT_EQ(members[0].key_fault, "");
    EXPECT_EQ(members[1].key_fault, "invalid unicode code point at line 1 column 10");
}

TEST(BrokenText, WholeTextCheck) {
    // Two-, three- and four-byte sequences pass. A truncated sequence, an encoded surrogate (ED A0
    // 80) and a code point above U+10FFFF (F4 90 80 80) fail.
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("a\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

// For example, depth 2 with "[" and "]" gives "[[]]".
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// For objects, kMaxDepth - 1 levels of {"a": plus the innermost [] reach the same depth as
// kMaxDepth arrays.
TEST(Depth, AllowsOneHundredTwentySevenLevels) {
    EXPECT_TRUE(parse(nested(kMaxDepth, "[", "]")));
    std::string objects;
    for (std::size_t i = 1; i < kMaxDepth; ++i) objects += "{\"a\":";
    objects += "[]" + std::string(kMaxDepth - 1, '}');
    EXPECT_TRUE(parse(objects));
}

// The error points at the bracket that opens one level too many. In the mixed case, the object
// counts as a level, so after the 5 bytes of {"a": that is the 127th '[', at column 132.
TEST(Depth, RejectsTheHundredTwentyEighthLevel) {
    auto arrays = parse(nested(kMaxDepth + 1, "[", "]"));
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error(), "recursion limit exceeded at line 1 column 128");

    auto mixed = parse("{\"a\":" + nested(kMaxDepth, "[", "]") + "}");
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error(), "recursion limit exceeded at line 1 column 132");
}

// However deep, a text is read in bounded stack space: the parse fails, or the
// value too deep stands as a null carrying the fault, and what follows it is read.
TEST(Depth, AValueTooDeepCanBeReadOverAsAFault) {
    // Each text is kMaxDepth brackets, then the too-deep value, then ,"after" inside the deepest
    // array still allowed. Depths 1 and 300000 must give the same error and the same tree,
    // differing only in the length of the value passed over.
    for (std::size_t depth : {1u, 300000u}) {
        const std::string text =
            std::string(kMaxDepth, '[') + nested(depth, "[", "]") + ",\"after\"]" + std::string(kMaxDepth - 1, ']');
        SCOPED_TRACE(depth);
        auto failed = parse(text);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "recursion limit exceeded at line 1 column 128");

        auto root = parse(text, TooDeep::IsAFault);
        ASSERT_TRUE(root) << root.error();
        const Node* innermost = &*root;
        // Following first items down kMaxDepth - 1 levels reaches the deepest allowed array, which
        // holds the null and "after".
        for (std::size_t level = 1; level < kMaxDepth; ++level) innermost = &std::get<Array>(innermost->value).front();
        const auto& items = std::get<Array>(innermost->value);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(items[0].value));
        EXPECT_EQ(items[0].fault, "recursion limit exceeded at line 1 column 128");
        // The null spans the too-deep text from column 128 to 127 + 2 × depth. For depth 1, that
        // is the "[]" at columns 128 and 129.
        EXPECT_EQ(items[0].end.column, 127 + 2 * depth);
        EXPECT_EQ(std::get<std::string>(items[1].value), "after");
    }
    // A syntax error still stops the parse.
    EXPECT_EQ(parse("[1,", TooDeep::IsAFault).error(), "EOF while parsing a value at line 1 column 3");
}

// Integers that fit stay integers: 18446744073709551615, the largest uint64, is a std::uint64_t,
// and -2 is a std::int64_t. -0 becomes a double that keeps its sign. A string's position is its
// closing quote (column 45), and so is a key's (column 4), while an array's at and end are its
// brackets, columns 7 and 58.
TEST(Tree, KeepsValuesKindsAndPositions) {
    auto root = parse("{\"n\": [18446744073709551615, -2, -0, 1.5, \"s\", true, null],\n \"n\": {}}");
    ASSERT_TRUE(root) << root.error();
    const auto& members = std::get<Object>(root->value);
    ASSERT_EQ(members.size(), 2u);  // a repeated key is kept for the record readers to judge
    EXPECT_EQ(members[0].key, "n");
    EXPECT_EQ(members[0].at.column, 4u);
    EXPECT_EQ(members[1].at.line, 2u);

    const auto& items = std::get<Array>(members[0].value.value);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(std::get<std::uint64_t>(items[0].value), 18446744073709551615u);
    EXPECT_EQ(items[0].at.column, 27u);  // the number's last digit, not the byte after it
    EXPECT_EQ(std::get<std::int64_t>(items[1].value), -2);
    EXPECT_TRUE(std::signbit(std::get<double>(items[2].value)));
    EXPECT_EQ(std::get<double>(items[3].value), 1.5);
    EXPECT_EQ(std::get<std::string>(items[4].value), "s");
    EXPECT_EQ(items[4].at.column, 45u);
    EXPECT_TRUE(std::get<bool>(items[5].value));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(items[6].value));
    EXPECT_EQ(members[0].value.at.column, 7u);
    EXPECT_EQ(members[0].value.end.column, 58u);
    EXPECT_EQ(root->end.line, 2u);
    EXPECT_EQ(root->end.column, 9u);
}

// Even when the text ends right after the number, at is its last digit: column 4, after two
// spaces.
TEST(Tree, ANumberAtTheVeryEndKeepsItsOwnPosition) {
    auto root = parse("  42");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->at.column, 4u);
}

}  // namespace
}  // namespace brask::json
