/*
 * Helpers for tests that need an outside reference. One runs a shell command and collects its
 * standard output. The other hashes script text with the openssl command, giving a CSP hash source
 * to compare with the packer's.
 */
#include "pages/pages_fixture.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace brask::testing {

std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the command cannot be started, the result is empty, so the caller's comparison fails
    // instead of throwing.
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    ::pclose(pipe);
    return out;
}

std::string openssl_hash_source(const std::string& text) {
    TempDir dir("brask-pages");
    write_file(dir / "script.js", text);
    std::string base64 =
        command_output("openssl dgst -sha256 -binary '" + (dir / "script.js").string() + "' | base64 -w0");
    return "'sha256-" + base64 + "'";
}

}  // namespace brask::testing
