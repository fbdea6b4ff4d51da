/*
 * Checks that inline_scripts returns, in order, the exact body text of each script element without
 * a src attribute. Tag and attribute names match case-insensitively. Commented-out and unclosed
 * elements are skipped. Look-alikes such as <scripts>, data-src, or a '>' inside a quoted
 * attribute value do not mislead it.
 */
#include "inline_scripts.hpp"

#include <gtest/gtest.h>

namespace brask::pack {
namespace {

TEST(InlineScripts, TakesTheExactTextOfInlineScriptsOnly) {
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"<script>a()</script>", {"a()"}},
        {"<script>\n  a();\n</script>\n<SCRIPT type=\"module\">b()</Script >", {"\n  a();\n", "b()"}},
        {R"(<script type="module" src="/assets/x.js"></script><script>c()</script>)", {"c()"}},
        {R"(<script crossorigin SRC=/x.js></script>)", {}},
        {R"(<script data-x="a > b">d()</script>)", {"d()"}},
        {R"(<script data-src="x">e()</script>)", {"e()"}},
        {"<!-- <script>old()</script> --><script>f()</script>", {"f()"}},
        {"<scripts>x</scripts><script></script>", {""}},
        {"<script>unclosed", {}},
        {"<p>no scripts</p>", {}},
    };
    for (const auto& [html, scripts] : cases) EXPECT_EQ(inline_scripts(html), scripts) << html;
}

}  // namespace
}  // namespace brask::pack
