#include "patcher/decompress.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "log/log.hpp"
#include "patcher/buffered_writer.hpp"
#include "patcher/os_error.hpp"
#include "patcher/run_bits.hpp"
#include "patcher/unique_fd.hpp"

namespace brask::patcher {

namespace {

struct DctxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, DctxFree>;

ssize_t read_some(int fd, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Decodes all of `in` into `out`; answers the decoded byte count or the reason.
Result<std::uint64_t> copy_decoded(int in, ZSTD_DCtx* decoder, BufferedWriter& out) {
    std::vector<std::byte> input_buffer(ZSTD_DStreamInSize());
    std::vector<std::byte> output_buffer(ZSTD_DStreamOutSize());
    std::uint64_t written = 0;
    // Non-zero while a frame is open; an input that ends then is incomplete.
    std::size_t frame_open = 1;
    for (;;) {
        const ssize_t got = read_some(in, input_buffer.data(), input_buffer.size());
        if (got < 0) return fail(os_error_text(errno));
        if (got == 0) break;
        ZSTD_inBuffer input{input_buffer.data(), static_cast<std::size_t>(got), 0};
        bool output_full = false;
        // A full output buffer may leave decoded bytes behind, unless the frame
        // has just ended (then a further call would begin the next frame).
        while (input.pos < input.size || (output_full && frame_open != 0)) {
            ZSTD_outBuffer output{output_buffer.data(), output_buffer.size(), 0};
            frame_open = ZSTD_decompressStream(decoder, &output, &input);
            if (ZSTD_isError(frame_open)) return fail(ZSTD_getErrorName(frame_open));
            if (auto put = out.write(std::span(output_buffer.data(), output.pos)); !put) return fail(put.error());
            written += output.pos;
            output_full = output.pos == output.size;
        }
    }
    if (frame_open != 0) return fail("incomplete frame");
    return written;
}

}  // namespace

Status decompress_zst(std::filesystem::path compressed, std::filesystem::path target) {
    UniqueFd in(::open(compressed.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail("Failed to open zst: " + os_error_text(errno));
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return fail("Failed to create output: " + os_error_text(errno));
    Decoder decoder(ZSTD_createDCtx());
    if (!decoder) return fail("Zstd decoder error: failed to create a decompression context");

    BufferedWriter writer(out.get());
    auto decoded = copy_decoded(in.get(), decoder.get(), writer);
    if (!decoded) return fail("Zstd decompress error: " + decoded.error());
    // The last buffered bytes are written before the compressed file goes, so a
    // full disk is reported here rather than found later as a wrong digest.
    if (auto flushed = writer.flush(); !flushed) return fail("Zstd decompress error: " + flushed.error());

    in.reset();
    ::unlink(compressed.c_str());
    log::debug(log::kPatcher, "  → wrote {} bytes after decompress", *decoded);
    out.reset();
    grant_run_bits_if_program(target);
    return {};
}

}  // namespace brask::patcher
