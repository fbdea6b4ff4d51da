#pragma once
// minisign signatures (Ed25519; "Ed" signs the data itself, "ED" its BLAKE2b-512
// digest), checked with libsodium.
#include "common/result.hpp"

#include <sodium.h>

#include <array>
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

// The eight bytes by which a signature names the key it was made with.
using KeyId = std::array<unsigned char, 8>;

// A public-key file as read: "Ed", the key id and the Ed25519 key.
struct PublicKey {
    KeyId key_id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// A signature file as read: the signature over the data and the global one over
// that signature and the trusted comment.
struct Signature {
    bool prehashed = false;  // "ED": made over the data's BLAKE2b-512 digest
    KeyId key_id;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// A signature file read, with the public key it names: all that can be known of a
// signature before the data it signs is at hand.
struct SignedBy {
    PublicKey key;
    Signature signature;
};

// Reads a signature file, given as the base64 text of the file, and a public-key
// file given the same way, and checks that the signature names that key
// (kOtherKey when not). Checks nothing of the signed data yet.
Result<SignedBy> read_minisign(std::string_view pubkey_base64, std::string_view signature_base64);

// Checks the bytes of `file`, whose BLAKE2b-512 digest (Blake2b512) is `digest`,
// against a signature read before. Both signatures of the file must hold: the one
// over the data and the global one over it and its trusted comment. A prehashed
// signature is checked over the digest alone, a legacy one over the file's bytes,
// read through a mapping of the file, so neither holds the file in memory.
Status verify_minisign_file(const SignedBy& signed_by, const std::filesystem::path& file, std::string_view digest);

// The signature and key, read as read_minisign does, checked against `data`.
Status verify_minisign(std::string_view data, std::string_view pubkey_base64, std::string_view signature_base64);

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
