#pragma once
// Writes to an open file through a fixed 8 KiB buffer. Pieces at least as large
// as the buffer go straight to the file once the buffer is empty.
#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "common/result.hpp"

namespace brask::patcher {

class BufferedWriter {
public:
    static constexpr std::size_t kCapacity = 8192;

    explicit BufferedWriter(int fd) : fd_(fd) {}

    // Hands every byte of `data` on; the error is the system's text.
    Status write(std::span<const std::byte> data);
    // Writes what the buffer still holds.
    Status flush();

private:
    Status write_through(std::span<const std::byte> data);

    int fd_;
    std::size_t used_ = 0;
    std::array<std::byte, kCapacity> buffer_{};
};

}  // namespace brask::patcher
