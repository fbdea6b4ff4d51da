/*
 * Decides whether a level passes for a target. Two checks combine: a process-wide atomic gate
 * holding the most verbose level allowed, and a per-target floor taken from the longest matching
 * prefix in a fixed table. Both compare enum numbers, where larger means less severe.
 */
#include "log/filter.hpp"

#include <array>
#include <atomic>
#include <utility>

namespace brask::log {
namespace {

// 0 lies below every level's number, so a closed gate rejects even Error.
constexpr int kClosed = 0;

std::atomic<int> gate{kClosed};

struct Filter {
    std::string_view prefix;
    Level lowest;
};

constexpr std::array kFilters{
    Filter{kHttpProtocol, Level::Info}, Filter{kHttpUtility, Level::Info}, Filter{kHttp2, Level::Info},
    Filter{kHttpClient, Level::Info},   Filter{kTls, Level::Info},         Filter{kWindowing, Level::Info},
    Filter{kWebView, Level::Info},      Filter{kAsyncIo, Level::Info},
};

// The name itself, or the name followed by "::" and more.
bool covers(std::string_view prefix, std::string_view target) {
    if (!target.starts_with(prefix)) return false;
    // "curl" covers "curl" and "curl::ssl" but not "curlx".
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

Level lowest_level(std::string_view target) {
    const Filter* best = nullptr;
    for (const Filter& filter : kFilters)
        if (covers(filter.prefix, target) && (!best || filter.prefix.size() > best->prefix.size())) best = &filter;
    return best ? best->lowest : Level::Debug;
}

void open_gate() { gate.store(std::to_underlying(Level::Debug), std::memory_order_relaxed); }

void close_gate() { gate.store(kClosed, std::memory_order_relaxed); }

// With the gate at Debug (4), Trace (5) fails and Error (1) through Debug pass.
bool gate_passes(Level level) { return std::to_underlying(level) <= gate.load(std::memory_order_relaxed); }

bool enabled(Level level, std::string_view target) {
    return gate_passes(level) && std::to_underlying(level) <= std::to_underlying(lowest_level(target));
}

}  // namespace brask::log
