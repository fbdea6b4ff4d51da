#include "desktop/shell_link_rule.hpp"

#include <gtest/gtest.h>

namespace brask::desktop {
namespace {

TEST(LinkRule, OnlyWebMailAndTelephoneLinksOpen) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://brask.example/register", true},
        {"https://ab", true},
        {"https://a", false},  // nothing after the one word character
        {"http://example.com", true},
        {"mailto:ab", true},
        {"mailto:support@brask.example", true},
        {"tel:12", true},
        {"tel:+4912345", false},  // "+" is no word character
        {"HTTPS://example.com", false},
        {"Https://example.com", false},
        {"https:// example.com", false},
        {"https://_x", true},
        {"https://.example.com", false},
        {"ftp://files.example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"brask://localhost/index.html", false},
        {" https://example.com", false},
        {"", false},
        {"https://", false},
        {"https://a\nb", false},   // the character after the word character is a line break
        {"https://ab\nc", true},   // tested from the start; what follows may be anything
        {"https://пример.рф", true},   // Cyrillic letters
        {"https://例子.测试", true},      // CJK letters
        {"https://مثال.com", true},     // Arabic letters
        {"tel:٠١٢", true},              // Arabic-Indic digits
        {"mailto:Ωmega", true},
        {"https://\xff\xfe", false},    // not UTF-8
        {"https://é", false},           // one word character and nothing after it
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(link_allowed(url), allowed) << url;
}

}  // namespace
}  // namespace brask::desktop
