#pragma once
// Downloading an update's installer into memory, chunk by chunk.
#include "common/result.hpp"
#include "self_update/check.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brask::self_update {

// Called per received chunk with its length and the announced length, if any.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
// Called once after the last chunk.
using DoneCallback = std::function<void()>;

// The installer's bytes. Fails on a status outside 200-299 ("Download request
// failed with status: 404 Not Found") and with the HTTP client's text when the
// transfer fails; `on_done` is then not called. Blocks.
Result<std::string> download_installer(const UpdaterSetup& setup, const Update& update, const ChunkCallback& on_chunk,
                                       const DoneCallback& on_done);

}  // namespace brask::self_update
