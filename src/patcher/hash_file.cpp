/*
 * Computes XXH3-64 digests of files and open descriptors through a reusable 64 KiB scratch buffer,
 * using the library's dispatch entry points on x86 and its plain ones elsewhere. A file shorter
 * than the buffer is digested in one call; a longer one is streamed through RunningDigest, whose
 * library state sits inline in the object. Both hash_file_blocking overloads open the file and
 * hand it to hash_opened, which checks its type and the scratch before reading.
 */
#include "patcher/hash_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY  // the state's layout, to keep it inline
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "patcher/buffered_writer.hpp"
#include "patcher/os_error.hpp"

namespace brask::patcher {

namespace {

// Files at least this large are announced to the kernel as read front to back.
constexpr off_t kReadAheadHint = 1 << 20;

std::uint64_t digest_whole(const void* data, std::size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    return XXH3_64bits_dispatch(data, size);
#else
    return XXH3_64bits(data, size);
#endif
}

void digest_more(XXH3_state_t* state, const void* data, std::size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    XXH3_64bits_update_dispatch(state, data, size);
#else
    XXH3_64bits_update(state, data, size);
#endif
}

// Fills as much of `buffer` as the file gives, stopping at its end (a read of 0
// bytes); -1 with errno on a read error.
ssize_t read_full(int fd, std::span<std::byte> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            // A signal interrupting the read is retried, not reported.
            if (errno == EINTR) continue;
            return -1;
        }
        // A read of 0 bytes is end of file, so a count short of the buffer means the file ended.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

Result<std::uint64_t> hash_opened(UniqueFd fd, HashScratch& scratch) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail("Failed to open file for hashing: " + os_error_text(errno));
    // A folder is read, so its error is the system's own.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return fail("Failed to open file for hashing: not a regular file");
    }
    // The hint's result is ignored, and files under 1 MiB are not hinted at all.
    if (info.st_size >= kReadAheadHint) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // A scratch whose buffer could not be allocated reports ENOMEM, and only after the type check
    // has passed.
    if (!scratch.ready()) return fail("Read error: " + os_error_text(ENOMEM));
    return hash_open_file(fd.get(), scratch);
}

}  // namespace

namespace {

XXH3_state_t* xxh3(std::byte* state) { return std::launder(reinterpret_cast<XXH3_state_t*>(state)); }
const XXH3_state_t* xxh3(const std::byte* state) {
    return std::launder(reinterpret_cast<const XXH3_state_t*>(state));
}

}  // namespace

RunningDigest::RunningDigest() {
    // The array must be large and aligned enough for the library's state, which is checked at
    // compile time.
    static_assert(sizeof(state_) >= sizeof(XXH3_state_t) && alignof(RunningDigest) >= alignof(XXH3_state_t));
    std::memset(state_, 0, sizeof(state_));
    restart();
}

void RunningDigest::restart() { XXH3_64bits_reset(xxh3(state_)); }

void RunningDigest::add(std::span<const std::byte> bytes) { digest_more(xxh3(state_), bytes.data(), bytes.size()); }

std::uint64_t RunningDigest::value() const { return XXH3_64bits_digest(xxh3(state_)); }

// The nothrow form of new leaves the buffer null on failure instead of throwing, and ready()
// reports that.
HashScratch::HashScratch() : buffer_(new (std::nothrow) std::byte[kHashBufferSize]) {}

Result<std::uint64_t> hash_open_file(int fd, HashScratch& scratch, std::span<char> head) {
    const std::span<std::byte> buffer = scratch.buffer();
    ssize_t n = read_full(fd, buffer);
    if (n < 0) return fail("Read error: " + os_error_text(errno));
    auto got = static_cast<std::size_t>(n);
    // head takes the first read's bytes, padded with zeros: a 3-byte file and an 8-byte head give
    // the 3 bytes, then 5 zero bytes.
    if (!head.empty()) {
        const std::size_t kept = std::min(head.size(), got);
        std::memcpy(head.data(), buffer.data(), kept);
        std::fill(head.begin() + static_cast<std::ptrdiff_t>(kept), head.end(), '\0');
    }
    // A file that fits the buffer is digested in one call.
    if (got < buffer.size()) return digest_whole(buffer.data(), got);

    RunningDigest& digest = scratch.digest();
    digest.restart();
    // A full buffer may be followed by more bytes or by the end. A file of exactly 64 KiB digests
    // one full buffer, then reads 0 bytes and stops.
    while (got > 0) {
        digest.add(buffer.first(got));
        if (got < buffer.size()) break;  // the file's end was reached
        n = read_full(fd, buffer);
        if (n < 0) return fail("Read error: " + os_error_text(errno));
        got = static_cast<std::size_t>(n);
    }
    return digest.value();
}

Result<std::uint64_t> copy_open_file(int in, int out, HashScratch& scratch) {
    if (!scratch.ready()) return fail(os_error_text(ENOMEM));
    // The copy starts at offset 0 whatever the descriptor's position, so an input that was already
    // partly read is still copied whole.
    if (::lseek(in, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
    const std::span<std::byte> buffer = scratch.buffer();
    BufferedWriter writer(out);  // pieces of the buffer's size go straight through
    RunningDigest& digest = scratch.digest();
    digest.restart();
    for (;;) {
        const ssize_t n = read_full(in, buffer);
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        const auto piece = buffer.first(static_cast<std::size_t>(n));
        if (auto written = writer.write(piece); !written) return fail(written.error());
        digest.add(piece);
    }
    if (auto flushed = writer.flush(); !flushed) return fail(flushed.error());
    return digest.value();
}

Result<std::uint64_t> hash_file_blocking(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; hash_opened then refuses it
    // as not a regular file.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return fail("Failed to open file for hashing: " + os_error_text(errno));
    HashScratch scratch;
    return hash_opened(std::move(fd), scratch);
}

Result<std::uint64_t> hash_file_blocking(const InstallPath& file) {
    // The file is opened by its name within its install root's folder, and a failure there is
    // worded by beneath_error_text with that name.
    auto root = InstallRoot::open(file.folder);
    if (!root) return fail("Failed to open file for hashing: " + root.error());
    const NativeName name(file.name);
    auto fd = open_for_reading(*root, name.c_str());
    if (!fd) return fail("Failed to open file for hashing: " + beneath_error_text(fd.error(), file.name));
    HashScratch scratch;
    return hash_opened(std::move(*fd), scratch);
}

}  // namespace brask::patcher
