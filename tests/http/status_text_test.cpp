/*
 * Checks that status_text writes a code, a space and its reason phrase. Codes without a phrase,
 * such as 299 and 599, get "<unknown status code>" instead.
 */
#include "http/status_text.hpp"

#include <gtest/gtest.h>

namespace brask::http {
namespace {

TEST(StatusText, CodeWithReasonPhraseOrUnknownMark) {
    const std::pair<int, const char*> cases[] = {
        {200, "200 OK"},
        {204, "204 No Content"},
        {206, "206 Partial Content"},
        {304, "304 Not Modified"},
        {404, "404 Not Found"},
        {416, "416 Range Not Satisfiable"},
        {500, "500 Internal Server Error"},
        {599, "599 <unknown status code>"},
        {299, "299 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

}  // namespace
}  // namespace brask::http
