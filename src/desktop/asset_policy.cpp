/*
 * Builds the per-page security policy text and the style nonce. A nonce is drawn, written into the
 * page's placeholders, and added together with the page's hashes to the policy's directives.
 */
#include "desktop/asset_policy.hpp"

#include <fmt/format.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace brask::desktop {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view directive_name(std::string_view directive) {
    return directive.substr(0, directive.find(' '));
}

}  // namespace

std::string make_style_nonce() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop runs until all 16 are filled and
    // retries when a signal interrupts it.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) std::abort();  // no random source: nothing sane to serve with
        filled += static_cast<std::size_t>(got);
    }
    std::string nonce;
    // Each byte becomes two lowercase hex digits, giving 32 characters.
    for (std::uint8_t byte : bytes) nonce += fmt::format("{:02x}", byte);
    return nonce;
}

std::string extend_policy(std::string_view policy, std::span<const CspHash> hashes, std::string_view nonce) {
    std::vector<std::string> directives;
    // The `<=` makes the last piece after the final ";" count. Empty pieces, as in "a;;b" or after
    // a trailing ";", are dropped, and an empty policy yields only the added directives.
    for (std::size_t start = 0; start <= policy.size();) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = trim(policy.substr(start, end - start));
        if (!directive.empty()) directives.emplace_back(directive);
        start = end + 1;
    }
    // Adds only to the first directive of that name, and a directive's name is matched up to its
    // first space.
    auto add = [&](std::string_view name, std::string_view source) {
        for (auto& directive : directives)
            if (directive_name(directive) == name) {
                directive += ' ';
                directive += source;
                return;
            }
        directives.push_back(fmt::format("{} {}", name, source));
    };
    for (const auto& hash : hashes)
        add(hash.kind == CspHash::Kind::Script ? "script-src" : "style-src", hash.source);
    if (!nonce.empty()) add("style-src", fmt::format("'nonce-{}'", nonce));
    // Example: "script-src 'self'" with one script hash H and nonce N gives "script-src 'self' H;
    // style-src 'nonce-N'".
    return fmt::format("{}", fmt::join(directives, "; "));
}

std::string insert_style_nonce(std::string_view html, std::string_view nonce) {
    std::string out;
    out.reserve(html.size());
    // Each pass copies up to the next placeholder. When none is left, substr up to npos copies the
    // rest and the text is returned.
    for (;;) {
        std::size_t at = html.find(kStyleNoncePlaceholder);
        out += html.substr(0, at);
        if (at == std::string_view::npos) return out;
        out += nonce;
        html.remove_prefix(at + kStyleNoncePlaceholder.size());
    }
}

}  // namespace brask::desktop
