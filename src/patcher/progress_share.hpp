#pragma once
// How the bytes of one download count toward the patch run's progress. The run
// counts in unpacked bytes, the sum of its files' manifest sizes, so a compressed
// variant's bytes count for their part of the file they stand for.
#include <atomic>
#include <cstdint>
#include <optional>

namespace brask::patcher {

using ByteCounter = std::atomic<std::uint64_t>;

// What a whole download stands for in the run's progress.
struct ProgressScale {
    std::uint64_t size = 0;    // the unpacked bytes it brings
    std::uint64_t length = 0;  // its own length as expected, until the answer tells it
};

// The part of `size` that `received` bytes out of `length` stand for, rounded
// down; all of `size` once `received` reaches `length`.
std::uint64_t share_of(std::uint64_t size, std::uint64_t received, std::uint64_t length);

// Adds a download's progress to the run's counter and to the worker's own as its
// bytes arrive. Both take the same additions, so the worker can take back exactly
// what an attempt added. Without a scale every byte counts as one.
class ProgressShare {
public:
    ProgressShare(ByteCounter& run, ByteCounter& own, std::optional<ProgressScale> scale)
        : run_(run), own_(own), scale_(scale) {}

    // The whole download's length, as its answer tells it.
    void set_length(std::uint64_t length);
    // The download's first `received` bytes are on disk, a kept piece included.
    void reached(std::uint64_t received);

private:
    ByteCounter& run_;
    ByteCounter& own_;
    std::optional<ProgressScale> scale_;
    std::uint64_t counted_ = 0;
};

}  // namespace brask::patcher
