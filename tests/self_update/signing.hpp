#pragma once
// Throwaway minisign keys and signatures made with the `minisign` command, for the
// self-update tests.
//
//   SigningKey key = make_signing_key(dir.path(), "release");
//   std::string signature = sign_file(key, installer);  // base64 of the .minisig file
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brask::testing {

struct SigningKey {
    std::filesystem::path secret_file;
    std::string public_base64;  // base64 of the .pub file, as the updater setting holds it
};

inline std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

inline std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void run_command(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// A key pair without a password in `dir`, files named after `name`.
inline SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
    auto pub = dir / (name + ".pub");
    auto secret = dir / (name + ".key");
    run_command("minisign -G -W -f -p '" + pub.string() + "' -s '" + secret.string() + "'");
    return {secret, to_base64(file_text(pub))};
}

// The signature file of `file` (prehashed unless `legacy`), as base64 text.
inline std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy = false,
                             const std::string& trusted_comment = "brask test release") {
    auto signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.secret_file.string() + "' -m '" +
                file.string() + "' -x '" + signature + "' -t '" + trusted_comment + "'");
    return to_base64(file_text(signature));
}

}  // namespace brask::testing
