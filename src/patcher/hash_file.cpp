#include "patcher/hash_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "patcher/os_error.hpp"
#include "patcher/unique_fd.hpp"

namespace brask::patcher {

namespace {

struct StateFree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

Result<std::uint64_t> hash_file_blocking(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail("Failed to open file for hashing: " + os_error_text(errno));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    if (!state) return fail("Read error: out of memory");
    XXH3_64bits_reset(state.get());

    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Read error: " + os_error_text(errno));
        }
        if (n == 0) break;
        XXH3_64bits_update(state.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    return XXH3_64bits_digest(state.get());
}

runtime::Task<Result<std::uint64_t>> hash_file(std::filesystem::path file) {
    // The job borrows `file`: this frame outlives it.
    auto digest = co_await runtime::run_blocking([&file] { return hash_file_blocking(file); });
    co_return digest;
}

}  // namespace brask::patcher
