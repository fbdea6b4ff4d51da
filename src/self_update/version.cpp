#include "self_update/version.hpp"

#include <algorithm>
#include <compare>

namespace brask::self_update {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Two numbers written in digits: the longer one (without leading zeros) is
// greater, else the text decides; equal values with more leading zeros sort
// after, so that distinct texts never compare equal.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    std::string_view a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string_view b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = a_digits.size() <=> b_digits.size(); c != 0) return c;
    if (auto c = a_digits <=> b_digits; c != 0) return c;
    return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool a_number = all_digits(a);
    bool b_number = all_digits(b);
    if (a_number && b_number) return compare_numbers(a, b);
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

// Dot-separated identifiers, one by one; a list that runs out first is lower.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    while (true) {
        if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
        std::size_t a_end = std::min(a.find('.'), a.size());
        std::size_t b_end = std::min(b.find('.'), b.size());
        if (auto c = compare_identifier(a.substr(0, a_end), b.substr(0, b_end)); c != 0) return c;
        a.remove_prefix(std::min(a_end + 1, a.size()));
        b.remove_prefix(std::min(b_end + 1, b.size()));
    }
}

int sign(std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

}  // namespace

int compare_versions(const config::SemanticVersion& a, const config::SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return sign(c);
    if (auto c = a.minor <=> b.minor; c != 0) return sign(c);
    if (auto c = a.patch <=> b.patch; c != 0) return sign(c);
    // No pre-release part: the release itself, above all of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return sign(c);
    return sign(compare_identifiers(a.build, b.build));
}

Result<config::SemanticVersion> parse_feed_version(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    return config::parse_semantic_version(text);
}

std::string version_text(const config::SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

}  // namespace brask::self_update
