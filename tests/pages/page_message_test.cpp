#include "desktop/page_message.hpp"
#include "desktop/string_literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brask::desktop {
namespace {

constexpr std::string_view kPage = "0123456789abcdef0123456789abcdef";

// A message of document kPage, call 7; `rest` starts at column 51.
std::string call(std::string_view rest) {
    return R"({"page":")" + std::string(kPage) + R"(","id":7,)" + std::string(rest) + "}";
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct MessageCase {
    std::string text;
    bool answered;                    // page and id read
    std::optional<std::string> name;
    Result<std::string> args;         // their JSON text, or why they cannot be read
};

void expect_read_as(const MessageCase& c, const std::optional<PageMessage>& message) {
    ASSERT_EQ(message.has_value(), c.answered);
    if (!message) return;
    EXPECT_EQ(message->page, kPage);
    EXPECT_EQ(message->id, 7);
    EXPECT_EQ(message->name, c.name);
    if (c.args) {
        ASSERT_TRUE(message->args) << message->args.error();
        EXPECT_EQ(message->args->dump(), *c.args);
    } else {
        ASSERT_FALSE(message->args) << message->args->dump();
        EXPECT_EQ(message->args.error(), c.args.error());
    }
}

TEST(PageMessage, ACallWhosePageAndIdReadIsAnsweredWhateverItCarries) {
    const MessageCase cases[] = {
        {call(R"("name":"n","args":{"b":[1,{"c":null}],"a":"\u00e9"})"), true, "n", R"({"a":"é","b":[1,{"c":null}]})"},
        {call(R"("name":"n")"), true, "n", "{}"},
        {call(R"("name":"n","args":[1])"), true, "n", "{}"},
        {call(R"("name":"n","args":)" + nested(126)), true, "n", "{}"},
        {call(R"("name":"n","args":{"a":"\udc00"})"), true, "n",
         fail("The arguments cannot be read: lone trailing surrogate in hex escape at line 1 column 80")},
        {call(R"("name":"n","args":{"message":"x\ud800y"})"), true, "n",
         fail("The arguments cannot be read: lone leading surrogate in hex escape at line 1 column 87")},
        {call("\"name\":\"n\",\"args\":{\"a\":\"\xFF\"}"), true, "n",
         fail("The arguments cannot be read: invalid unicode code point at line 1 column 75")},
        {call(R"("name":"n","args":)" + nested(127)), true, "n",
         fail("The arguments cannot be read: recursion limit exceeded at line 1 column 195")},
        {call(R"("name":"n","args":)" + nested(300000)), true, "n",
         fail("The arguments cannot be read: recursion limit exceeded at line 1 column 195")},
        // Fields in any order; a value nested too deep elsewhere is passed over.
        {R"({"args":)" + nested(300000) + R"(,"name":"n","id":7,"page":")" + std::string(kPage) + "\"}", true, "n",
         fail("The arguments cannot be read: recursion limit exceeded at line 1 column 135")},
        {call(R"("name":"n","extra":)" + nested(300000)), true, "n", "{}"},
        // No name: answered all the same.
        {call(R"("args":{})"), true, std::nullopt, "{}"},
        {call(R"("name":5)"), true, std::nullopt, "{}"},
        {call(R"("name":"\udc00")"), true, std::nullopt, "{}"},
        // No page or no id: nowhere to answer.
        {R"({"id":7,"name":"n"})", false, {}, {}},
        {R"({"page":"0123456789ABCDEF","id":7,"name":"n"})", false, {}, {}},
        {R"({"page":")" + std::string(65, 'a') + R"(","id":7,"name":"n"})", false, {}, {}},
        {R"({"page":["a"],"id":7})", false, {}, {}},
        {R"({"page":")" + std::string(kPage) + R"(","name":"n"})", false, {}, {}},
        {R"({"page":")" + std::string(kPage) + R"(","id":"7"})", false, {}, {}},
        {R"({"page":")" + std::string(kPage) + R"(","id":1.5})", false, {}, {}},
        {R"({"page":")" + std::string(kPage) + R"(","id":9223372036854775808})", false, {}, {}},
        {call(R"("name":"n","args":{})") + " x", false, {}, {}},
        {nested(300000), false, {}, {}},
        {"", false, {}, {}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 160));
        expect_read_as(c, read_page_message(c.text));
    }
}

// Stands for a raw lone surrogate (U+D800) in a message text a page posts.
constexpr char kLone = '\x01';

// `text` as the page's script engine writes its JSON literal, a raw lone surrogate
// as an escape.
std::string engine_literal(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == kLone) literal += "\\ud800";
        else if (c == '"' || c == '\\') literal += {'\\', c};
        else literal += c;
    }
    return literal + "\"";
}

// A message the page posts itself, a raw lone surrogate in it, read by way of its
// literal: read whole, as its escaped form would be.
TEST(PageMessage, ARawLoneSurrogateReadsAsItsEscape) {
    const MessageCase cases[] = {
        {call(R"("name":"n)" + std::string(1, kLone) + R"(")"), true, std::nullopt, "{}"},
        {call(R"("extra":")" + std::string(1, kLone) + R"(","name":"n")"), true, "n", "{}"},
        {call(R"("name":"n","args":{"m":"x)" + std::string(1, kLone) + R"(y"})"), true, "n",
         fail("The arguments cannot be read: lone leading surrogate in hex escape at line 1 column 81")},
        // After an escaped backslash it is still in its string.
        {call(R"("name":"n\\)" + std::string(1, kLone) + R"(")"), true, std::nullopt, "{}"},
        // Raw, a backslash takes it as its escape, which JSON has not: no message,
        // although its escape would be read as an escaped backslash and "ud800".
        {call(R"("name":"n\)" + std::string(1, kLone) + R"(")"), false, {}, {}},
        // Outside any string, or after the call, it is no JSON.
        {call(R"("name":"n")") + kLone + " trailing", false, {}, {}},
        {call(std::string(1, kLone) + R"("name":"n")"), false, {}, {}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 160));
        auto text = read_string_literal(engine_literal(c.text));
        expect_read_as(c, text ? read_page_message(*text) : std::nullopt);
    }
}

}  // namespace
}  // namespace brask::desktop
