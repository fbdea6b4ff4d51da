#pragma once
// The state that lives for the whole run and is shared by every thread. Each field
// has its own lock; no code holds two of them at once or holds one across a wait.
#include "common/guarded.hpp"
#include "state/remote_config.hpp"

#include <filesystem>
#include <string>

namespace brask {

struct AppState {
    Guarded<std::filesystem::path> install_dir;  // the `app` folder beside the program
    Guarded<RemoteConfig> remote_config;         // the last one fetched, empty at start
    Guarded<bool> patching;                      // a patch run is under way
    Guarded<bool> launching;                     // a game launch is under way
    Guarded<bool> close_to_tray;                 // closing the main window hides it

    explicit AppState(std::filesystem::path install_folder) : install_dir(std::move(install_folder)) {}
};

inline constexpr std::string_view kDefaultGameBinary = "Brask.exe";

// The game executable's file name: the remote configuration's `game_binary`, or
// "Brask.exe" when that is empty. A poisoned lock stops the program.
std::string game_binary_name(AppState& state);

}  // namespace brask
