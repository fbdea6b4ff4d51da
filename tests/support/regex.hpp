#pragma once
// <regex> for the tests. With AddressSanitizer, GCC 12 warns that the moves inside
// std::regex's own compiler read an uninitialised std::function; they never do
// (the function is moved only for states that hold one), so that warning is off
// for this header's code alone. Include it instead of <regex>.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
