#include "patcher/progress_share.hpp"

namespace brask::patcher {

std::uint64_t share_of(std::uint64_t size, std::uint64_t received, std::uint64_t length) {
    if (received >= length) return size;
    // The product needs up to 128 bits; the quotient is below `size`.
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<Wide>(size) * received / length);
}

void ProgressShare::set_length(std::uint64_t length) {
    if (scale_) scale_->length = length;
}

void ProgressShare::reached(std::uint64_t received) {
    const std::uint64_t share = scale_ ? share_of(scale_->size, received, scale_->length) : received;
    if (share <= counted_) return;
    run_.fetch_add(share - counted_);
    own_.fetch_add(share - counted_);
    counted_ = share;
}

}  // namespace brask::patcher
