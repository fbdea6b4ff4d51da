/*
 * Checks number_text, which writes a double as the shortest text that reads back to the same
 * value. It keeps a '.' or an exponent so the text reads as a fraction, and writes null for NaN
 * and infinity. Plain decimals run from 0.00001 up to 1e15, and exponents are used beyond them, as
 * in 1.5e-6 and 1e16.
 */
#include "json/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace brask::json {
namespace {

TEST(NumberText, ShortestTextMarkedAsAFraction) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {34.0 / 167.0 * 100.0, "20.35928143712575"},  // a general printer writes ...748
        {1.0 / 3.0 * 100.0, "33.33333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.0000015, "1.5e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.25e21, "1.25e21"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

// Every share of a small run reads back exactly from its text.
TEST(NumberText, EveryProgressShareReadsBack) {
    // Every done/total percentage for totals up to 400 must parse back bit for bit with strtod,
    // and its text must hold '.' or 'e'. For example, 1/3 gives "33.33333333333333".
    for (int total = 1; total <= 400; ++total) {
        for (int done = 0; done <= total; ++done) {
            const double percent = static_cast<double>(done) / total * 100.0;
            const std::string text = number_text(percent);
            ASSERT_EQ(std::strtod(text.c_str(), nullptr), percent) << text;
            ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace brask::json
