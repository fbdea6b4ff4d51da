#include "patcher/decompress.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "log/log.hpp"
#include "patcher/buffered_writer.hpp"
#include "patcher/os_error.hpp"
#include "patcher/run_bits.hpp"

namespace brask::patcher {

namespace {

// Frame headers and checksums of a stream cut into several frames.
constexpr std::uint64_t kFrameSlack = 64 * 1024;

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

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Decodes all of `in` into `out`; answers the decoded byte count or the reason.
Result<std::uint64_t> copy_decoded(int in, ZSTD_DCtx* decoder, BufferedWriter& out, std::uint64_t max_output,
                                   RunningDigest* digest) {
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
            if (output.pos > max_output - written) {
                return fail(fmt::format("output larger than the expected {} bytes", max_output));
            }
            const std::span<const std::byte> decoded(output_buffer.data(), output.pos);
            if (auto put = out.write(decoded); !put) return fail(put.error());
            if (digest) digest->add(decoded);
            written += output.pos;
            output_full = output.pos == output.size;
        }
    }
    if (frame_open != 0) return fail("incomplete frame");
    return written;
}

Result<std::uint64_t> decode_with(ZSTD_DCtx* decoder, int in, int out, std::uint64_t max_output,
                                  RunningDigest* digest = nullptr) {
    BufferedWriter writer(out);
    auto decoded = copy_decoded(in, decoder, writer, max_output, digest);
    if (!decoded) return decoded;
    // The last buffered bytes are written before the compressed file goes, so a
    // full disk is reported here rather than found later as a wrong digest.
    if (auto flushed = writer.flush(); !flushed) return fail(flushed.error());
    return decoded;
}

}  // namespace

std::uint64_t compressed_size_limit(std::uint64_t size) {
    constexpr std::uint64_t kSmallBlock = 128 * 1024;
    const std::uint64_t margin = size / 256 + (size < kSmallBlock ? (kSmallBlock - size) >> 11 : 0);
    return saturating_add(saturating_add(size, margin), kFrameSlack);
}

Result<std::uint64_t> decode_zst(int in, int out, std::uint64_t max_output) {
    Decoder decoder(ZSTD_createDCtx());
    if (!decoder) return fail("failed to create a decompression context");
    return decode_with(decoder.get(), in, out, max_output);
}

Status decompress_zst(const InstallPath& compressed, const InstallPath& target, std::uint64_t max_output,
                      RunningDigest* digest) {
    auto root = InstallRoot::open(target.folder);
    if (!root) return fail("Failed to open zst: " + root.error());
    const NativeName compressed_name(compressed.name);
    auto in = open_for_reading(*root, compressed_name.c_str());
    if (!in) return fail("Failed to open zst: " + beneath_error_text(in.error(), compressed.name));
    struct stat info {};
    if (::fstat(in->get(), &info) != 0) return fail("Failed to open zst: " + os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("Failed to open zst: not a regular file");

    auto out = open_writable(*root, target.name);
    if (!out) return fail("Failed to create output: " + beneath_error_text(out.error().error, target.name));
    if (out->length > 0 && ::ftruncate(out->fd.get(), 0) != 0) {
        return fail("Failed to create output: " + os_error_text(errno));
    }

    Decoder decoder(ZSTD_createDCtx());
    if (!decoder) return fail("Zstd decoder error: failed to create a decompression context");
    if (digest) digest->restart();
    auto decoded = decode_with(decoder.get(), in->get(), out->fd.get(), max_output, digest);
    if (!decoded) return fail("Zstd decompress error: " + decoded.error());

    in->reset();
    (void)remove_beneath(*root, compressed_name.view());
    log::debug(log::kPatcher, "  → wrote {} bytes after decompress", *decoded);
    out->fd.reset();
    const NativeName target_name(target.name);
    grant_run_bits_if_program(*root, target_name.c_str());
    return {};
}

Status decompress_zst(std::filesystem::path compressed, std::filesystem::path target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    return decompress_zst(InstallPath{folder, compressed.filename().string()},
                          InstallPath{folder, target.filename().string()}, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace brask::patcher
