#pragma once
// How the bytes of one download count toward the patch run's progress. The run
// counts in unpacked bytes, the sum of its files' manifest sizes, so a compressed
// variant's bytes count for their part of the file they stand for.
#include <atomic>
#include <cstdint>
#include <optional>

namespace brask::patcher {

using ByteCounter = std::atomic<std::uint64_t>;

// The counters a download adds to. `downloaded` and `own` take the same
// additions, so the worker can take back exactly what an attempt added.
// `received`, when given, takes only what arrives over the network, never a
// piece kept on disk, and is never taken back: the run's speed comes from it.
struct ByteCounters {
    ByteCounter& downloaded;  // the run's progress
    ByteCounter& own;         // the worker's, since its last retry
    ByteCounter* received = nullptr;
};

// What a whole download stands for in the run's progress.
struct ProgressScale {
    std::uint64_t size = 0;    // the unpacked bytes it brings
    std::uint64_t length = 0;  // its own length as expected, until the answer tells it
};

// The part of `size` that `received` bytes out of `length` stand for, rounded
// down; all of `size` once `received` reaches `length`.
std::uint64_t share_of(std::uint64_t size, std::uint64_t received, std::uint64_t length);

// Adds a download's progress to the counters as its bytes reach the disk.
// Without a scale every byte counts as one.
class ProgressShare {
public:
    ProgressShare(ByteCounters counters, std::optional<ProgressScale> scale) : counters_(counters), scale_(scale) {}

    // The whole download's length, as its answer tells it.
    void set_length(std::uint64_t length);
    // The download's first `length` bytes were already on disk.
    void kept(std::uint64_t length) { count_up_to(length, false); }
    // The download's first `length` bytes are on disk, the last of them just received.
    void reached(std::uint64_t length) { count_up_to(length, true); }

private:
    void count_up_to(std::uint64_t length, bool received);

    ByteCounters counters_;
    std::optional<ProgressScale> scale_;
    std::uint64_t counted_ = 0;
};

}  // namespace brask::patcher
