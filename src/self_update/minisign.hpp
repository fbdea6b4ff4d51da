#pragma once
// minisign signatures (Ed25519; "Ed" signs the data itself, "ED" its BLAKE2b-512
// digest), checked with libsodium.
#include "common/result.hpp"

#include <string_view>

namespace brask::self_update {

inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";

// Checks `data` against a signature file, given as the base64 text of the file,
// with a public-key file given the same way. Both signatures of the file must
// hold: the one over the data and the global one over it and its trusted comment.
Status verify_minisign(std::string_view data, std::string_view pubkey_base64, std::string_view signature_base64);

}  // namespace brask::self_update
