/*
 * Tests minisign signature checks of installer bytes against a release public key. They cover
 * whole-signature cases of both kinds, malformed signature and key files, text that is not base64,
 * and checking a file either by a digest taken while it was written or by its own bytes. Signing
 * keys, the installer and its signatures are made once per suite in a temporary folder. Malformed
 * inputs come from decoding a valid base64 file, editing its text and encoding it again.
 */
#include "self_update/minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "self_update/signing.hpp"
#include "support/temp_dir.hpp"

namespace brask::self_update {
namespace {

using ::testing::StartsWith;
using testing::file_text;
using testing::to_base64;

// Decodes a base64 signature file, changes it with `edit` and encodes it again.
std::string decode(std::string_view base64);

// The edit works on the decoded text, so tests can change comments or lines as plain text and
// still hand over base64.
std::string edited(const std::string& file_base64, const std::function<void(std::string&)>& edit) {
    std::string text = decode(file_base64);
    edit(text);
    return to_base64(text);
}

std::string decode(std::string_view base64) {
    // Decoded base64 is never longer than its text, so a buffer of the text's size is enough; it
    // is cut to the decoded length afterwards.
    std::string bytes(base64.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(), base64.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(length);
    return bytes;
}

// A minisign file (as base64) whose second line, the key or signature line, begins
// with the two algorithm bytes `algorithm` instead.
std::string with_algorithm(const std::string& file_base64, std::string_view algorithm) {
    return edited(file_base64, [&](std::string& text) {
        // The second line runs from after the first newline to the next one; it is itself base64,
        // so it is decoded, its first two bytes are replaced, and it is encoded back.
        std::size_t start = text.find('\n') + 1;
        std::size_t end = text.find('\n', start);
        std::string line = decode(std::string_view(text).substr(start, end - start));
        line.replace(0, 2, algorithm);
        text.replace(start, end - start, to_base64(line));
    });
}

void replace(std::string& text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    // A failed ASSERT here returns only from this helper; the calling test still records the
    // failure.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// One release key, one other key, one installer and its signatures of both kinds.
class Minisign : public ::testing::Test {
protected:
    // Keys and signatures are made once for all tests of the suite; the folder is held by pointer
    // so that TearDownTestSuite can delete it.
    static void SetUpTestSuite() {
        dir = new testing::TempDir("brask-minisign");
        release = testing::make_signing_key(dir->path(), "release");
        other = testing::make_signing_key(dir->path(), "other");
        installer = std::string("\x7f" "ELF") + std::string(5000, 'i');
        testing::write_file(dir->path() / "installer", installer);
        prehashed = testing::sign_file(release, dir->path() / "installer");
        // The extra true asks for the legacy kind, which is checked over the data itself and not
        // over its digest.
        legacy = testing::sign_file(release, dir->path() / "installer", true);
        by_other = testing::sign_file(other, dir->path() / "installer");
    }
    static void TearDownTestSuite() { delete dir; }

    static inline testing::TempDir* dir = nullptr;
    static inline testing::SigningKey release, other;
    static inline std::string installer, prehashed, legacy, by_other;
};

TEST_F(Minisign, Cases) {
    std::string changed = installer;
    // Flipping one bit at byte 4000 of the 5004 changes the data without changing its length.
    changed[4000] ^= 1;
    struct Case {
        std::string name;
        std::string data;
        std::string pubkey;
        std::string signature;
        std::optional<std::string_view> error;  // nothing: valid
    };
    // Changing one letter of the trusted comment, in either kind, must fail verification, because
    // the global signature covers the comment.
    const std::string comment_changed = edited(prehashed, [](std::string& t) { replace(t, "release", "releasf"); });
    const std::string legacy_comment_changed = edited(legacy, [](std::string& t) { replace(t, "test", "tesT"); });
    // The same signature read as one over the data itself.
    const std::string as_legacy = with_algorithm(prehashed, "Ed");
    // Swapping a key and a signature is caught as a wrong encoding before any check, and empty
    // data is checked like any other and simply does not match.
    const Case cases[] = {
        {"prehashed", installer, release.public_base64, prehashed, std::nullopt},
        {"legacy", installer, release.public_base64, legacy, std::nullopt},
        {"prehashed, one byte changed", changed, release.public_base64, prehashed, kVerificationFailed},
        {"legacy, one byte changed", changed, release.public_base64, legacy, kVerificationFailed},
        {"other key", installer, release.public_base64, by_other, kOtherKey},
        {"other public key", installer, other.public_base64, prehashed, kOtherKey},
        {"trusted comment changed", installer, release.public_base64, comment_changed, kVerificationFailed},
        {"legacy trusted comment changed", installer, release.public_base64, legacy_comment_changed,
         kVerificationFailed},
        {"algorithm changed", installer, release.public_base64, as_legacy, kVerificationFailed},
        {"signature is a public key", installer, release.public_base64, release.public_base64, kInvalidEncoding},
        {"public key is a signature", installer, prehashed, prehashed, kInvalidEncoding},
        {"empty data", "", release.public_base64, prehashed, kVerificationFailed},
    };
    for (const auto& c : cases) {
        Status verified = verify_minisign(c.data, c.pubkey, c.signature);
        if (!c.error) {
            EXPECT_TRUE(verified) << c.name << ": " << verified.error();
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error(), *c.error) << c.name;
        }
    }
}

TEST_F(Minisign, MalformedFiles) {
    // An unknown algorithm in the signature is unsupported, while a key whose algorithm differs
    // from the expected one is unexpected; each has its own error.
    const std::string unknown_signature_algorithm = with_algorithm(prehashed, "EX");
    const std::string unknown_key_algorithm = with_algorithm(release.public_base64, "ED");
    // A * is not base64, so the signature line itself can no longer be decoded.
    const std::string bad_inner_base64 = edited(prehashed, [](std::string& t) { t[t.find('\n') + 1] = '*'; });
    const std::string no_trusted_comment = edited(prehashed, [](std::string& t) { replace(t, "trusted comment: ", "x"); });
    // Searching back from the second-to-last byte skips the final newline, so the cut drops the
    // last line and leaves three.
    const std::string three_lines = edited(prehashed, [](std::string& t) { t = t.substr(0, t.rfind('\n', t.size() - 2)); });

    EXPECT_EQ(verify_minisign(installer, release.public_base64, unknown_signature_algorithm).error(),
              kUnsupportedAlgorithm);
    EXPECT_EQ(verify_minisign(installer, unknown_key_algorithm, prehashed).error(), kUnexpectedAlgorithm);
    EXPECT_EQ(verify_minisign(installer, release.public_base64, bad_inner_base64).error(), kInvalidEncoding);
    EXPECT_EQ(verify_minisign(installer, release.public_base64, no_trusted_comment).error(), kInvalidEncoding);
    EXPECT_EQ(verify_minisign(installer, release.public_base64, three_lines).error(), kInvalidEncoding);
}

TEST_F(Minisign, TextThatIsNotBase64) {
    auto signature = verify_minisign(installer, release.public_base64, "not base64!");
    ASSERT_FALSE(signature);
    EXPECT_THAT(signature.error(), StartsWith("the update's signature is not base64 text"));
    auto key = verify_minisign(installer, "%%%", prehashed);
    ASSERT_FALSE(key);
    // Each error names which text failed to decode, the update's signature or the updater's key.
    EXPECT_THAT(key.error(), StartsWith("the updater's public key is not base64 text"));
    // Blank space around the text is no fault.
    EXPECT_TRUE(verify_minisign(installer, " " + release.public_base64 + "\n", prehashed + "\n"));
}

// A file is checked by the digest taken as it was written when the signature is
// prehashed, and by its own bytes (read back) when it is a legacy one.
TEST_F(Minisign, AFileIsCheckedByItsDigestOrByItsBytes) {
    // The digest is fed in two pieces, 1000 bytes and then the rest, as it would be while the file
    // was written.
    auto digest_of = [](std::string_view bytes) {
        Blake2b512 hash;
        hash.add(bytes.substr(0, 1000));
        hash.add(bytes.substr(1000));
        return hash.finish();
    };
    std::string changed = installer;
    changed[4000] ^= 1;
    testing::write_file(dir->path() / "changed", changed);
    const auto original = dir->path() / "installer";
    struct Case {
        std::string name;
        std::filesystem::path file;
        std::string digest;
        std::string signature;
        bool valid;
    };
    // A legacy signature ignores the digest and reads the file back, so a changed file fails even
    // with the right digest.
    const Case cases[] = {
        {"prehashed", original, digest_of(installer), prehashed, true},
        {"prehashed, digest of other bytes", original, digest_of(changed), prehashed, false},
        {"legacy", original, digest_of(installer), legacy, true},
        {"legacy, file changed after hashing", dir->path() / "changed", digest_of(installer), legacy, false},
    };
    for (const auto& c : cases) {
        auto signed_by = read_minisign(release.public_base64, c.signature);
        ASSERT_TRUE(signed_by) << c.name << ": " << signed_by.error();
        Status verified = verify_minisign_file(*signed_by, c.file, c.digest);
        if (c.valid) {
            EXPECT_TRUE(verified) << c.name << ": " << verified.error();
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error(), kVerificationFailed) << c.name;
        }
    }
    // A legacy check that cannot read its file reports the operating system's error.
    auto missing = verify_minisign_file(*read_minisign(release.public_base64, legacy), dir->path() / "missing",
                                        digest_of(installer));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::self_update
