#include "json/parse.hpp"
#include "json/read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "self_update/little_memory.hpp"
#include "support/filled_text.hpp"

namespace brask::json {
namespace {

using testing::filled;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A document whose keys are all different.
std::string many_keys(std::size_t size) {
    std::string text = "{";
    for (std::size_t key = 0; text.size() + 16 < size; ++key) text += "\"k" + std::to_string(key) + "\":0,";
    text.back() = '}';
    return text + std::string(size - text.size(), ' ');
}

struct Shape {
    std::string name;
    std::string text;
    std::string error;
};

// Shapes that cost tens of times their text as a tree. Each stops where its count
// passes the limit, eight times its size: here, twice the 2 MiB of their text.
TEST(MemoryBudget, ACostlyShapeStopsAtItsLimit) {
    const std::string limit = "parsed form larger than the limit of 16777216 bytes at ";
    const Shape shapes[] = {
        {"nested empty arrays", filled("[", nested(120), "]", 2 * kMiB), limit + "line 1 column 323191"},
        {"zeros", filled("[", "0", "]", 2 * kMiB), limit + "line 1 column 131074"},
        {"empty objects", filled("[", "{}", "]", 2 * kMiB), limit + "line 1 column 196610"},
        {"empty arrays", filled("[", "[]", "]", 2 * kMiB), limit + "line 1 column 196610"},
        {"many keys", many_keys(2 * kMiB), limit + "line 1 column 709797"},
        {"strings that are no text", filled("[", "\"\xFF\"", "]", 2 * kMiB), limit + "line 1 column 379559"},
        {"numbers out of range", filled("[", "1e999", "]", 2 * kMiB), limit + "line 1 column 595890"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_EQ(shape.text.size(), 2 * kMiB);
        auto tree = parse(shape.text);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error(), shape.error);
    }
}

// Documents of the shapes the program reads, near the bounds of their bodies, read
// as before: a feed's long release notes, a configuration's news, a delete list of
// some sixty thousand names.
TEST(MemoryBudget, ADocumentOfAUsualShapeReadsNearItsBound) {
    const std::string slide =
        R"({"image":"https://cdn.example.org/news/2026/winter.jpg","url":"https://example.org/news/winter",)"
        R"("title":{"en":"Winter festival","de":"Winterfest","pl":"Festiwal zimowy"},)"
        R"("description":{"en":"Snow has come to the valley: new quests and rewards.","de":"Der Schnee ist da."}})";
    const std::string documents[] = {
        R"({"version":"1.0.0","notes":")" + std::string(2 * kMiB - 40, 'n') + R"("})",
        filled(R"({"news":{"slides_big":[)", slide, "]}}", 4 * kMiB),
        filled(R"({"delete":[)", R"({"fileName":"data/maps/region_12/tile_0345.bin"})", "]}", 3 * kMiB),
    };
    for (const std::string& text : documents) {
        auto tree = parse(text);
        EXPECT_TRUE(tree) << tree.error();
    }
}

// Where memory is short, a costly document stops at its limit, never for want of
// memory: the limit's error, not std::bad_alloc.
TEST(MemoryBudget, TheLimitKeepsAReadingWithinMemory) {
    const std::string text = filled("[", nested(120), "]", 4 * kMiB);
    const std::string answer = testing::with_little_memory(64 * kMiB, [&] {
        auto tree = parse(text);
        return tree ? "read" : tree.error();
    });
    EXPECT_EQ(answer, "parsed form larger than the limit of 33554432 bytes at line 1 column 646379");
}

}  // namespace
}  // namespace brask::json
