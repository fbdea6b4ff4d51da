#pragma once
// minisign signatures (Ed25519; "Ed" signs the data itself, "ED" its BLAKE2b-512
// digest), checked with libsodium.
#include "common/result.hpp"

#include <sodium.h>

#include <filesystem>
#include <string>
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

// The same for the bytes of `file`, whose BLAKE2b-512 digest (Blake2b512) is
// `digest`: a prehashed signature is checked over the digest alone, a legacy one
// over the file's bytes, read through a mapping of the file, so neither holds the
// file in memory.
Status verify_minisign_file(const std::filesystem::path& file, std::string_view digest,
                            std::string_view pubkey_base64, std::string_view signature_base64);

// The BLAKE2b-512 digest of bytes that arrive piece by piece: what a prehashed
// signature signs.
class Blake2b512 {
public:
    Blake2b512();
    void add(std::string_view bytes);
    // The digest (64 bytes) of everything added; once.
    std::string finish();

private:
    crypto_generichash_state state_;
};

}  // namespace brask::self_update
