/*
 * Tests the packed asset table against the placeholder page folder it was built from. Every file
 * is listed and decodes to its exact bytes, while unknown paths and damaged brotli streams yield
 * nothing. For every path, the admitted script hashes are the global script's hash followed by,
 * for HTML pages only, the hash of the page's single inline script. Expected hashes come from the
 * openssl command and inline scripts are found by a regex, both independent of the packer. Request
 * path resolution, content type detection and the build's embedded table are covered as well.
 */
#include "desktop/asset_source.hpp"
#include "desktop/page_interface.hpp"
#include "pages/pages_fixture.hpp"
#include "support/regex.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace brask::desktop {
namespace {

namespace fs = std::filesystem;
using testing::kPlaceholderPages;

// Flattens hashes to their source strings and records a failure for any that is not of Script
// kind, so tests can compare against plain string vectors.
std::vector<std::string> sources(const std::vector<CspHash>& hashes) {
    std::vector<std::string> out;
    for (const auto& hash : hashes) {
        EXPECT_EQ(hash.kind, CspHash::Kind::Script);
        out.emplace_back(hash.source);
    }
    return out;
}

// The inline scripts of a placeholder page, found independently of the packer.
std::vector<std::string> inline_script_texts(const std::string& html) {
    // The lazy match keeps each script body separate when a page has several, and [\s\S] lets a
    // body span newlines. Only bare <script> tags without attributes match.
    static const std::regex script(R"(<script>([\s\S]*?)</script>)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it)
        out.push_back((*it)[1].str());
    return out;
}

TEST(AssetSource, EveryFileOfTheFolderComesBackByteForByte) {
    const AssetTable& table = placeholder_asset_table();
    std::set<std::string> folder;
    // Each regular file maps to a table path by its position relative to the folder, with forward
    // slashes and a leading slash, e.g. flags/gr.png becomes /flags/gr.png.
    for (const auto& entry : fs::recursive_directory_iterator(kPlaceholderPages)) {
        if (!entry.is_regular_file()) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 sees an overlap in "literal" + std::string&& that is not there
        std::string path = "/" + entry.path().lexically_relative(kPlaceholderPages).generic_string();
#pragma GCC diagnostic pop
        folder.insert(path);
        auto bytes = get_asset(table, path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(*bytes, testing::read_file(entry.path())) << path;
    }
    std::set<std::string> listed;
    for (const auto& entry : list_assets(table)) {
        listed.emplace(entry.path);
        // Every listed entry carries compressed bytes.
        EXPECT_FALSE(entry.brotli.empty());
    }
    // Set equality means nothing in the folder is missing from the table and the table lists
    // nothing extra.
    EXPECT_EQ(listed, folder);
    EXPECT_TRUE(folder.contains("/index.html"));
    EXPECT_TRUE(folder.contains("/splashscreen.html"));
}

TEST(AssetSource, UnknownPathsGiveNothing) {
    const AssetTable& table = placeholder_asset_table();
    // Lookups are exact. "/" and names without a leading slash are not resolved here, and there is
    // no case folding, trailing-slash or dot-segment handling.
    for (std::string_view path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/flags/el.png",
                                  "/../index.html", "/index.htm"})
        EXPECT_FALSE(get_asset(table, path)) << path;
}

TEST(AssetSource, DamagedStreamsGiveNothing) {
    auto stored = get_asset(placeholder_asset_table(), "/index.html");
    ASSERT_TRUE(stored);
    std::string_view good;
    for (const auto& entry : list_assets(placeholder_asset_table()))
        if (entry.path == "/index.html") good = entry.brotli;
    // Half a stream, a stream with one byte appended, and text that was never brotli must all be
    // refused. The appended byte shows that decoding must end exactly at the entry's end.
    std::string truncated(good.substr(0, good.size() / 2));
    std::string trailing = std::string(good) + "x";
    std::string garbage = "not a brotli stream at all";
    const AssetEntry entries[] = {{"/garbage", garbage}, {"/good", good}, {"/trailing", trailing},
                                  {"/truncated", truncated}};
    // The table is built from these four entries alone, with its other two members
    // value-initialised.
    const AssetTable table{entries, {}, {}};
    // The untouched stream, placed in a new table, still decodes to the stored bytes, so the
    // refusals below come from the damage and not from the table.
    EXPECT_EQ(get_asset(table, "/good"), stored);
    EXPECT_FALSE(get_asset(table, "/garbage"));
    EXPECT_FALSE(get_asset(table, "/trailing"));
    EXPECT_FALSE(get_asset(table, "/truncated"));
}

TEST(AssetSource, PageHashesAreTheGlobalOnesThenThePagesOwn) {
    const AssetTable& table = placeholder_asset_table();
    const std::string global =
        testing::openssl_hash_source(testing::read_file(BRASK_TEST_GLOBAL_SCRIPT));
    for (std::string page : {"/index.html", "/splashscreen.html"}) {
        std::vector<std::string> expected{global};
        auto scripts = inline_script_texts(testing::read_file(kPlaceholderPages / page.substr(1)));
        ASSERT_EQ(scripts.size(), 1u) << page;
        expected.push_back(testing::openssl_hash_source(scripts[0]));
        EXPECT_EQ(sources(script_hashes(table, page)), expected) << page;
        // 53 characters: 8 for the opening quote and "sha256-", 44 base64 characters for a 32-byte
        // digest, and 1 for the closing quote.
        EXPECT_EQ(expected.back().size(), 53u);
    }
    // Paths that are not pages, and paths that are not in the table at all, still admit the global
    // script.
    EXPECT_EQ(sources(script_hashes(table, "/favicon.svg")), std::vector<std::string>{global});
    EXPECT_EQ(sources(script_hashes(table, "/nothing.html")), std::vector<std::string>{global});
}

TEST(AssetSource, RequestedPathsResolveToPageSetPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"index.html", "/index.html"}, {"/splashscreen.html", "/splashscreen.html"}, {"/", "/index.html"},
        {"", "/index.html"},           {"assets/a.js", "/assets/a.js"}};
    // An empty or root request resolves to /index.html, and a missing leading slash is added.
    for (const auto& [requested, path] : cases) EXPECT_EQ(asset_path(requested), path) << requested;
}

TEST(AssetSource, ContentTypesByNameThenByContent) {
    // The eight-byte PNG signature followed by other bytes.
    const std::string png = "\x89PNG\r\n\x1a\n rest";
    const std::tuple<std::string_view, std::string, std::string_view> cases[] = {
        {"/index.html", "<!doctype html>", "text/html"},
        {"/assets/index-Ct8sxrwu.js", "export {}", "text/javascript"},
        {"/assets/index-K6txhgCE.css", "body{}", "text/css"},
        {"/favicon.svg", "<svg/>", "image/svg+xml"},
        {"/flags/gr.png", png, "image/png"},
        {"/background.jpg", "\xff\xd8\xff\xe0....", "image/jpeg"},
        {"/splash.gif", "GIF89a....", "image/gif"},
        {"/old.gif", "GIF87a....", "image/gif"},
        {"/picture", png, "image/png"},  // the content decides for pictures
        {"/logo.png", "not a picture", "application/octet-stream"},
        {"/data.bin", "", "application/octet-stream"},
    };
    // A known extension decides, except for pictures. /picture has no extension and is recognised
    // by its signature, while /logo.png with non-PNG bytes falls to application/octet-stream, as
    // does an empty unknown file.
    for (const auto& [path, bytes, type] : cases) EXPECT_EQ(content_type(path, bytes), type) << path;
}

// Whatever folder this build embeds: every entry decodes, every file is admitted
// the page interface script, and each page its own inline script besides.
TEST(AssetSource, TheEmbeddedSetDecodesEntirely) {
    const AssetTable& table = embedded_asset_table();
    const std::string page_interface = testing::openssl_hash_source(std::string(page_interface_script()));
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(list_assets(table).empty());
    for (const auto& entry : list_assets(table)) {
        auto bytes = get_asset(table, entry.path);
        ASSERT_TRUE(bytes) << entry.path;
        auto admitted = sources(script_hashes(table, entry.path));
        ASSERT_FALSE(admitted.empty()) << entry.path;
        EXPECT_EQ(admitted.front(), page_interface) << entry.path;
        // The type is detected from the decoded bytes, so an entry counts as a page exactly when
        // content_type calls it HTML.
        EXPECT_EQ(admitted.size(), content_type(entry.path, *bytes) == "text/html" ? 2u : 1u) << entry.path;
    }
    EXPECT_TRUE(get_asset(table, "/index.html"));
    EXPECT_TRUE(get_asset(table, "/splashscreen.html"));
}

}  // namespace
}  // namespace brask::desktop
