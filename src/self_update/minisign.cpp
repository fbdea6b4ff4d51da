/*
 * Reads and checks minisign signatures with libsodium. Setting and feed values are base64 around
 * the text of a minisign file, so read_minisign decodes that outer layer, parses the public-key
 * and signature files, and requires their key ids to match. Verification checks the Ed25519
 * signature over the data or, for a prehashed "ED" signature, over its BLAKE2b-512 digest, and
 * then the global signature over that signature and the trusted comment. Blake2b512 lets a
 * download hash its chunks as they arrive, so a prehashed file need not be read again; otherwise
 * the file is memory-mapped.
 */
#include "self_update/minisign.hpp"

#include "common/unique_fd.hpp"
#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brask::self_update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = std::tuple_size_v<KeyId>;

bool sodium_ready() {
    // A function-local static runs sodium_init once, thread-safely, and remembers whether it
    // succeeded.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard base64 with padding. On failure, the offset of the first byte that
// could not be read.
std::optional<std::string> decode_base64(std::string_view text, std::size_t* bad_offset = nullptr) {
    // Every 4 base64 characters decode to at most 3 bytes, so the output always fits; the result
    // is cut to `length` below.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                               nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    // Success also needs the whole text consumed, so anything after the last parsed character
    // fails; `end` marks where reading stopped and becomes the reported offset.
    if (rc != 0 || end != text.data() + text.size()) {
        if (bad_offset) *bad_offset = end ? static_cast<std::size_t>(end - text.data()) : 0;
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a minisign file; a line feed may end the last one, and lines may
// end in CR LF.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Splits at line feeds, e.g. "a\r\nb\n" gives "a" and "b": a final line feed adds no empty
    // line, but an empty line inside the text is kept.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
    // Copies exactly N bytes; callers check the decoded length first, so `bytes` is never shorter.
    std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data()), N, out.begin());
}

// "untrusted comment: ...", then base64 of "Ed", the key id and the key.
Result<PublicKey> read_public_key(std::string_view text) {
    auto lines = lines_of(text);
    // Exactly two lines, so a trailing line feed is allowed but any further line is not.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(std::string(kInvalidEncoding));
    auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES)
        return fail(std::string(kInvalidEncoding));
    // Only Ed25519 keys, marked by the two bytes "Ed", are accepted.
    if (bytes->substr(0, kAlgorithmBytes) != "Ed") return fail(std::string(kUnexpectedAlgorithm));
    PublicKey key;
    copy_into(key.key_id, std::string_view(*bytes).substr(kAlgorithmBytes));
    copy_into(key.key, std::string_view(*bytes).substr(kAlgorithmBytes + kKeyIdBytes));
    return key;
}

// "untrusted comment: ...", base64 of the algorithm, key id and signature,
// "trusted comment: ...", base64 of the global signature.
Result<Signature> read_signature(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return fail(std::string(kInvalidEncoding));
    auto bytes = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    if (!bytes || bytes->size() != kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES)
        return fail(std::string(kInvalidEncoding));
    Signature signature;
    std::string_view algorithm = std::string_view(*bytes).substr(0, kAlgorithmBytes);
    // "ED" marks a signature made over the BLAKE2b-512 digest of the data rather than over the
    // data itself.
    if (algorithm == "ED") {
        signature.prehashed = true;
    } else if (algorithm != "Ed") {
        return fail(std::string(kUnsupportedAlgorithm));
    }
    copy_into(signature.key_id, std::string_view(*bytes).substr(kAlgorithmBytes));
    copy_into(signature.signature, std::string_view(*bytes).substr(kAlgorithmBytes + kKeyIdBytes));
    // The comment is kept without its prefix; the global signature covers exactly this text.
    signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    copy_into(signature.global_signature, *global);
    return signature;
}

bool ed25519_valid(const std::array<unsigned char, crypto_sign_BYTES>& signature, std::string_view message,
                   const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
}

std::string blake2b_512(std::string_view data) {
    Blake2b512 hash;
    hash.add(data);
    return hash.finish();
}

// A setting or feed value: base64 around the text of a minisign file.
Result<std::string> decode_outer(std::string_view text, std::string_view what) {
    constexpr std::string_view kBlank = " \t\r\n";
    // Trims blanks at both ends; an all-blank value becomes empty, because the first find returns
    // npos and is clamped to the size.
    text.remove_prefix(std::min(text.find_first_not_of(kBlank), text.size()));
    text.remove_suffix(text.size() - std::min(text.find_last_not_of(kBlank) + 1, text.size()));
    std::size_t bad = 0;
    auto decoded = decode_base64(text, &bad);
    // The offset counts from the trimmed text, so leading blanks are not included in it.
    if (!decoded) return fail(std::string(what) + " is not base64 text (invalid at byte " + std::to_string(bad) + ")");
    return *decoded;
}

// Both signatures: the one over `signed_bytes` (the data, or its digest for a
// prehashed signature) and the global one over it and the trusted comment.
Status check_signatures(const SignedBy& signed_by, std::string_view signed_bytes) {
    const Signature& signature = signed_by.signature;
    if (!ed25519_valid(signature.signature, signed_bytes, signed_by.key)) return fail(std::string(kVerificationFailed));
    // The global message is the raw signature bytes followed by the trusted comment, so any change
    // to the comment makes this check fail.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (!ed25519_valid(signature.global_signature, global_message, signed_by.key))
        return fail(std::string(kVerificationFailed));
    return {};
}

// A read-only mapping of a whole file.
class Mapping {
public:
    static Result<Mapping> of(const std::filesystem::path& file) {
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return fail(platform::os_error_text(errno));
        struct stat info{};
        if (::fstat(fd.get(), &info) != 0) return fail(platform::os_error_text(errno));
        const auto size = static_cast<std::size_t>(info.st_size);
        // mmap rejects a length of zero, so an empty file gets a mapping with no bytes.
        if (size == 0) return Mapping(nullptr, 0);
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (bytes == MAP_FAILED) return fail(platform::os_error_text(errno));
        ::madvise(bytes, size, MADV_SEQUENTIAL);
        return Mapping(bytes, size);
    }
    // The moved-from mapping keeps its size but loses its address, so only one destructor unmaps.
    Mapping(Mapping&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
    Mapping& operator=(Mapping&&) = delete;
    ~Mapping() {
        if (bytes_) ::munmap(bytes_, size_);
    }
    std::string_view bytes() const { return {static_cast<const char*>(bytes_), size_}; }

private:
    Mapping(void* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    void* bytes_;
    std::size_t size_;
};

}  // namespace

Result<SignedBy> read_minisign(std::string_view pubkey_base64, std::string_view signature_base64) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    auto key_text = decode_outer(pubkey_base64, "the updater's public key");
    if (!key_text) return fail(key_text.error());
    auto signature_text = decode_outer(signature_base64, "the update's signature");
    if (!signature_text) return fail(signature_text.error());

    auto key = read_public_key(*key_text);
    if (!key) return fail(key.error());
    auto signature = read_signature(*signature_text);
    if (!signature) return fail(signature.error());
    // Both files carry the key id; a signature made with another key is refused before any
    // verification.
    if (signature->key_id != key->key_id) return fail(std::string(kOtherKey));
    return SignedBy{*key, std::move(*signature)};
}

Status verify_minisign_file(const SignedBy& signed_by, const std::filesystem::path& file, std::string_view digest) {
    // For a prehashed signature the digest computed during the download stands in for the file,
    // which is not opened.
    if (signed_by.signature.prehashed) return check_signatures(signed_by, digest);
    auto mapping = Mapping::of(file);
    if (!mapping) return fail(mapping.error());
    return check_signatures(signed_by, mapping->bytes());
}

Status verify_minisign(std::string_view data, std::string_view pubkey_base64, std::string_view signature_base64) {
    auto signed_by = read_minisign(pubkey_base64, signature_base64);
    if (!signed_by) return fail(signed_by.error());
    // The in-memory form hashes the data here, since it has no digest from a download.
    if (signed_by->signature.prehashed) return check_signatures(*signed_by, blake2b_512(data));
    return check_signatures(*signed_by, data);
}

Blake2b512::Blake2b512() {
    sodium_ready();
    // No key and the largest output, 64 bytes, make this plain BLAKE2b-512; sodium_ready runs
    // first because libsodium must be initialised before use.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2b512::add(std::string_view bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Blake2b512::finish() {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&state_, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    return digest;
}

}  // namespace brask::self_update
