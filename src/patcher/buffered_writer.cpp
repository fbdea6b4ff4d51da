#include "patcher/buffered_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "patcher/os_error.hpp"

namespace brask::patcher {

Status BufferedWriter::write(std::span<const std::byte> data) {
    if (used_ + data.size() > kCapacity) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (data.size() >= kCapacity) return write_through(data);
    std::memcpy(buffer_.data() + used_, data.data(), data.size());
    used_ += data.size();
    return {};
}

Status BufferedWriter::flush() {
    if (used_ == 0) return {};
    auto written = write_through(std::span(buffer_.data(), used_));
    // What could not be written is dropped; the caller reports the failure.
    used_ = 0;
    return written;
}

Status BufferedWriter::write_through(std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace brask::patcher
