// Server-given names: the safety test, the join to the installation folder and
// the address path on the server.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "patcher/install_path.hpp"
#include "patcher/safe_names.hpp"
#include "patcher/url_path.hpp"

namespace brask::patcher {
namespace {

// Both refer to strings of their own: a copy would outlive them.
static_assert(!std::is_copy_constructible_v<NameSet> && !std::is_copy_assignable_v<NameSet>);
static_assert(!std::is_copy_constructible_v<NamesWithVariantEntry> &&
              !std::is_copy_assignable_v<NamesWithVariantEntry>);

// Any ".." counts, even inside one segment ("a..b.txt"), as do a leading slash or backslash, any
// colon and any NUL byte; "." and the empty name pass.
TEST(SafeNames, Verdicts) {
    using namespace std::string_literals;
    // A std::string field with the `s` literals keeps the embedded NULs; a char pointer would end
    // "a\0b" at "a".
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"data/maps/town.bin", true},
        {"data\\maps\\town.bin", true},
        {"./a.txt", true},
        {".", true},
        {"", true},
        {"a/b/c/d/e/f.txt", true},
        {"../a.txt", false},
        {"a/../b", false},
        {"a..b.txt", false},
        {"..", false},
        {"data\\..\\..\\etc\\passwd", false},
        {"\\..\\x", false},
        {"/a.txt", false},
        {"/etc/passwd", false},
        {"\\a.txt", false},
        {"C:a.txt", false},
        {"a:b", false},
        {"a\0b"s, false},
        {"a/\0/../b"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_relative_path(c.name), c.safe) << "name: " << c.name;
    }
}

TEST(InstallPath, BackslashIsAFolderSeparator) {
    // Backslashes become "/" in the joined path, so both spellings give the same result.
    EXPECT_EQ(join_install_path("/games/app", "data\\maps\\town.bin"), "/games/app/data/maps/town.bin");
    EXPECT_EQ(join_install_path("/games/app", "data/maps/town.bin"), "/games/app/data/maps/town.bin");
    EXPECT_EQ(join_install_path("/games/app", "a.txt"), "/games/app/a.txt");
}

// Separators are kept and each segment is percent-encoded byte by byte in uppercase hex;
// unreserved characters (letters, digits, "-._~") stay, "%" becomes %25 so "100%.bin" reads as no
// escape, non-ASCII bytes such as \xC3\xBC become %C3%BC, and empty segments from "//" or a
// trailing "/" survive.
TEST(UrlPath, EncodesEachSegment) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"data\\Maps\\my map #1.dat", "data/Maps/my%20map%20%231.dat"},
        {"sound/\xC3\xBC.ogg", "sound/%C3%BC.ogg"},
        {"a+b(c).txt", "a%2Bb%28c%29.txt"},
        {"100%.bin", "100%25.bin"},
        {"a\\b//c/", "a/b//c/"},
        {"Az09-._~", "Az09-._~"},
        {"?&=;", "%3F%26%3D%3B"},
    };
    for (const auto& c : cases) {
        // The name is printed on failure so the failing case is visible.
        EXPECT_EQ(encode_url_path(c.name), c.path) << "name: " << c.name;
    }
}

}  // namespace
}  // namespace brask::patcher
