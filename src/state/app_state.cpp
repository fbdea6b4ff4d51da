#include "state/app_state.hpp"

#include <cstdio>
#include <cstdlib>

namespace brask {

std::string game_binary_name(AppState& state) {
    auto name = state.remote_config.with([](const RemoteConfig& config) { return config.game_binary; });
    if (!name) {
        // Another task failed while it held the configuration: nothing sound to go on.
        std::fprintf(stderr, "%s\n", kPoisonedLockText);
        std::fflush(stderr);
        std::_Exit(101);
    }
    return name->empty() ? std::string(kDefaultGameBinary) : std::move(*name);
}

}  // namespace brask
