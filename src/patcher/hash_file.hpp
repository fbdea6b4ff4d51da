#pragma once
// XXH3-64 (seed 0, default secret) of a file's whole content, streamed through
// a 64 KiB buffer. On x86 the digest runs on the widest vector unit the processor
// has (SSE2, AVX2 or AVX-512), picked once at run time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "common/result.hpp"
#include "patcher/install_root.hpp"

namespace brask::patcher {

inline constexpr std::size_t kHashBufferSize = 64 * 1024;

// The digest of bytes handed over piece by piece, as they are written or read.
class RunningDigest {
public:
    RunningDigest();

    // Forgets every byte handed over so far.
    void restart();
    void add(std::span<const std::byte> bytes);
    std::uint64_t value() const;

private:
    // The library's state, kept here so that taking a digest allocates nothing.
    alignas(64) std::byte state_[576];
};

// What hashing reuses from file to file: the read buffer and the digest state.
// Building it allocates; a scratch that could not get its memory is not ready().
class HashScratch {
public:
    HashScratch();

    bool ready() const { return buffer_ != nullptr; }
    std::span<std::byte> buffer() const { return {buffer_.get(), kHashBufferSize}; }
    RunningDigest& digest() { return digest_; }

private:
    std::unique_ptr<std::byte[]> buffer_;
    RunningDigest digest_;
};

// The digest of everything an open file still reads, from its current offset to
// the end. `head`, when given, receives up to its size of the first bytes read.
// Error: "Read error: {}".
Result<std::uint64_t> hash_open_file(int fd, HashScratch& scratch, std::span<char> head = {});

// The digest of an open file's whole content, which is written on to `out` as
// it is read. The error is the system's text.
Result<std::uint64_t> copy_open_file(int in, int out, HashScratch& scratch);

// Blocking. Errors: "Failed to open file for hashing: {}" and "Read error: {}".
// Anything but a regular file or a folder (a pipe, a device) is refused at the
// open, so the call never waits for a writer or reads for ever.
Result<std::uint64_t> hash_file_blocking(const std::filesystem::path& file);
Result<std::uint64_t> hash_file_blocking(const InstallPath& file);

}  // namespace brask::patcher
