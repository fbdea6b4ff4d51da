#pragma once
// The run_update_check command: asks the update feed for a newer launcher and, when
// there is one, downloads its installer with "self-update-progress" events,
// checks its signature, starts it and ends the program.
//
//   auto setup = self_update::program_setup(args, before_exit, [&app](int code) { desktop::quit(app, code); });
//   auto answer = self_update::run_update_check(setup, config::updater_endpoint_url(), config::channel().channel, emit);
#include "common/emit_event.hpp"
#include "common/result.hpp"
#include "self_update/check.hpp"
#include "self_update/download.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::self_update {

inline constexpr std::string_view kProgressEvent = "self-update-progress";

// Hands an event with its payload to the pages; may throw, which is ignored.
using brask::EmitEvent;

// The updater of this program: its product name, version, public key and install
// mode from the compiled-in configuration, with the given arguments (the command
// line without the program path) and hooks.
UpdaterSetup program_setup(std::vector<std::string> launcher_args, std::function<void()> before_exit,
                           std::function<void(int)> exit);

struct ProgressCallbacks {
    ChunkCallback on_chunk;
    DoneCallback on_done;
};

// The two callbacks of one download. They share a `downloaded` and a `total`
// counter (both from 0): each chunk stores the announced total when there is one,
// adds its length and emits {"done":false,"downloaded":<sum>,"total":<total>}; the
// end emits {"done":true}.
ProgressCallbacks progress_callbacks(EmitEvent emit);

// The command's body; blocks until it ends, so run it off the event loop. It
// first removes the folders that downloads of a killed program left. Answers
// the new version (a JSON text) once the installer has been started and `exit`
// has returned, null when there is nothing newer, or the error text. `endpoint`
// is the feed's address template; it must be https.
Result<nlohmann::json> run_update_check(const UpdaterSetup& setup, std::string_view endpoint, std::string_view channel,
                                        const EmitEvent& emit);

}  // namespace brask::self_update
