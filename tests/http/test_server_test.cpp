// The test server's own less obvious behaviours, which other suites rely on.
#include "http/client.hpp"

#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

#include <gtest/gtest.h>

namespace brask::http {
namespace {

// Bound of the small bodies these tests read whole.
constexpr std::uint64_t kSmallBody = 1 << 20;

TEST(TestHttpServer, ServesAFolderByDecodedPathAndAnswersRangesPastTheEnd) {
    testing::TempDir dir;
    // The name holds a space and a '#', which the request sends as %20 and %23. The server decodes
    // the path before looking up the file.
    testing::write_file(dir / "files/data/my map #1.dat", "0123456789");
    testing::TestHttpServer server;
    server.serve_folder(dir.path());
    auto client = HttpClient::create({});
    ASSERT_TRUE(client);

    auto whole = client->get_all(server.url("/files/data/my%20map%20%231.dat"), kSmallBody);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, "0123456789");

    // The file has 10 bytes, so its last offset is 9. A range from offset 10 starts past the end
    // and gets 416.
    auto past_end =
        client->get_all(server.url("/files/data/my%20map%20%231.dat"), kSmallBody, {{"Range", "bytes=10-"}});
    ASSERT_TRUE(past_end);
    EXPECT_EQ(past_end->head.status, 416);

    auto missing = client->get_all(server.url("/files/none.dat"), kSmallBody);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->head.status, 404);

    // Requests are counted by decoded path: two reached the file, and the third was the 404.
    EXPECT_EQ(server.request_count("/files/data/my map #1.dat"), 2u);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(TestHttpServer, BodyWithoutLengthEndsWhenTheConnectionCloses) {
    testing::TestHttpServer server;
    // With neither Content-Length nor chunking, the body ends only when the server closes the
    // connection, so the head reports no length.
    server.set("/feed", {.body = "0123456789", .send_content_length = false});
    auto client = HttpClient::create({});
    ASSERT_TRUE(client);

    auto got = client->get_all(server.url("/feed"), kSmallBody);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->head.content_length, std::nullopt);
    EXPECT_EQ(got->body, "0123456789");
}

TEST(TestHttpServer, ChunkedBodyKeepsTheConnectionOpen) {
    testing::TestHttpServer server;
    // The body is "0123" followed by "ab" three times, giving "0123ababab".
    server.set("/feed", {.body = "0123", .chunked = true, .repeat = testing::Repeat{"ab", 3}});
    auto client = HttpClient::create({});
    ASSERT_TRUE(client);

    for (int i = 0; i < 2; ++i) {
        auto got = client->get_all(server.url("/feed"), kSmallBody);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->head.header("transfer-encoding"), "chunked");
        EXPECT_EQ(got->body, "0123ababab");
    }
    // Chunked framing marks where each body ends, so both requests reuse one connection.
    EXPECT_EQ(server.connection_count(), 1u);
}

}  // namespace
}  // namespace brask::http
