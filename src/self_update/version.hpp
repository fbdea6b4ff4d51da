#pragma once
// Semantic versions as the update feed gives them and their ordering.
#include "common/result.hpp"
#include "config/app_config.hpp"

#include <string>
#include <string_view>

namespace brask::self_update {

// Negative, zero or positive as `a` is lower than, equal to or greater than `b`:
// major, minor and patch numerically; then a version with a pre-release part is
// lower than the same version without one, and pre-release parts compare
// identifier by identifier (numbers numerically and below words, words in ASCII
// order, a shorter list lower when all else is equal); then build parts the same
// way, where no build part is lowest.
int compare_versions(const config::SemanticVersion& a, const config::SemanticVersion& b);

// A feed's version text: leading "v" characters are dropped before parsing.
Result<config::SemanticVersion> parse_feed_version(std::string_view text);

// "1.2.3", with "-pre" and "+build" when present.
std::string version_text(const config::SemanticVersion& version);

}  // namespace brask::self_update
