// The manifest request and its error texts, and the error-chain format.
#include <gtest/gtest.h>

#include "patcher/error_chain.hpp"
#include "patcher/fetch_manifest.hpp"
#include "patcher/http_client.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TestHttpServer;

class FetchManifest : public ::testing::Test {
protected:
    Result<std::vector<PatchFile>> fetch(const std::string& url) {
        return runtime::block_on(fetch_manifest(*client, url));
    }

    TestHttpServer server;
    Result<http::HttpClient> client = build_http_client();
};

TEST_F(FetchManifest, ReadsBothEntryForms) {
    server.serve("/files.json", R"([{"hash": 7, "fileName": "data\\a.bin", "size": 3}, ["b.txt", 0, 18446744073709551615]]
  )");
    auto manifest = fetch(server.url("/files.json"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(*manifest, (std::vector<PatchFile>{{"data\\a.bin", 3, 7}, {"b.txt", 0, 18446744073709551615ull}}));

    server.serve("/empty.json", "[]");
    EXPECT_EQ(fetch(server.url("/empty.json")), std::vector<PatchFile>{});
}

TEST_F(FetchManifest, StatusOutsideSuccessIsRefusedUnread) {
    server.respond("/gone.json", 500, "[]");
    server.respond("/same.json", 304);
    EXPECT_EQ(fetch(server.url("/gone.json")).error(), "Patch server returned status: 500 Internal Server Error");
    EXPECT_EQ(fetch(server.url("/same.json")).error(), "Patch server returned status: 304 Not Modified");
}

TEST_F(FetchManifest, BodyThatIsNoManifest) {
    server.serve("/object.json", "{}");
    EXPECT_EQ(fetch(server.url("/object.json")).error(),
              "Failed to parse file manifest: error decoding response body → "
              "invalid type: map, expected a sequence at line 1 column 1");

    server.respond("/nothing.json", 204);
    EXPECT_EQ(fetch(server.url("/nothing.json")).error(),
              "Failed to parse file manifest: error decoding response body → "
              "EOF while parsing a value at line 1 column 0");
}

TEST_F(FetchManifest, BodyCutOff) {
    server.set("/cut.json", {.body = std::string(100000, ' ') + "[]", .cut_after = 50000});
    auto result = fetch(server.url("/cut.json"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to parse file manifest: ")) << result.error();
}

TEST_F(FetchManifest, NoServer) {
    auto result = fetch("http://127.0.0.1:1/files.json");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(
        "Failed to connect to patch server: error sending request for url (http://127.0.0.1:1/files.json) → "))
        << result.error();
}

TEST(FormatErrorChain, JoinsCausesWithArrows) {
    EXPECT_EQ(format_error_chain(http::Error{.text = "alone"}), "alone");
    EXPECT_EQ(format_error_chain(http::Error{.text = "outer", .causes = {"middle", "inner"}}),
              "outer → middle → inner");
}

}  // namespace
}  // namespace brask::patcher
