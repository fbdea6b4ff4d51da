#pragma once
// Test content: deterministic bytes of any length.
#include <cstddef>
#include <string>

namespace brask::testing {

// Deterministic bytes that do not repeat in short cycles.
inline std::string pseudo_random_bytes(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    unsigned long long x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return out;
}

}  // namespace brask::testing
