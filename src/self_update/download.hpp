#pragma once
// Downloading an update's installer into a file, chunk by chunk as it arrives.
#include "common/result.hpp"
#include "self_update/check.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brask::self_update {

// Called per received chunk with its length and the announced length, if any.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
// Called once after the last chunk.
using DoneCallback = std::function<void()>;

// What arrived, besides the file's bytes.
struct DownloadedInstaller {
    std::string blake2b_512;  // the digest of the bytes, for the signature check
};

// Writes the installer's bytes into the new file `file` (mode 0600) as they
// arrive, hashing them on the way; memory does not grow with the installer.
// Fails on a status outside 200-299 ("Download request failed with status: 404
// Not Found"), with the HTTP client's text when the transfer fails (a redirect
// away from https among them), with the system's text when the file cannot be
// written, and with http::body_too_large's text as soon as the installer is
// announced or found to be longer than the setup's max_installer_size; `on_done`
// is then not called. Whatever was written stays for the caller to remove. Blocks.
Result<DownloadedInstaller> download_installer(const UpdaterSetup& setup, const Update& update,
                                               const std::filesystem::path& file, const ChunkCallback& on_chunk,
                                               const DoneCallback& on_done);

}  // namespace brask::self_update
