/*
 * Converts how far one download has reached into additions to the shared progress counters.
 * Compressed bytes are scaled to the unpacked size they stand for.
 */
#include "patcher/progress_share.hpp"

namespace brask::patcher {

std::uint64_t share_of(std::uint64_t size, std::uint64_t received, std::uint64_t length) {
    // This also covers a length of 0, so there is never a division by zero.
    if (received >= length) return size;
    // The product needs up to 128 bits; the quotient is below `size`.
    __extension__ using Wide = unsigned __int128;
    // For example, a size of 1000 with 250 of 400 bytes received gives 625.
    return static_cast<std::uint64_t>(static_cast<Wide>(size) * received / length);
}

void ProgressShare::set_length(std::uint64_t length) {
    if (scale_) scale_->length = length;
}

void ProgressShare::count_up_to(std::uint64_t length, bool received) {
    const std::uint64_t share = scale_ ? share_of(scale_->size, length, scale_->length) : length;
    // counted_ only rises, so a repeated or lower position adds nothing.
    if (share <= counted_) return;
    const std::uint64_t added = share - counted_;
    counters_.downloaded.fetch_add(added);
    counters_.own.fetch_add(added);
    if (received && counters_.received) counters_.received->fetch_add(added);
    counted_ = share;
}

}  // namespace brask::patcher
