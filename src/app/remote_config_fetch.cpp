#include "app/remote_config_fetch.hpp"

#include <chrono>
#include <exception>

#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "http/status_text.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

// The whole request, body included, gets this long.
constexpr auto kTotalTimeout = 10s;

// What the server's answer gives: its configuration, or the empty one for every
// failure. Only an unreachable server and a failing status are worth a log line; a
// body beyond kMaxRemoteConfigSize is a body that could not be read.
RemoteConfig read_answer(const std::string& url, const std::expected<http::Response, http::Error>& answer) {
    if (!answer) {
        if (!answer.error().after_head) log::warn(log::kShell, "config.json: {} unreachable ({})", url, answer.error().text);
        return {};
    }
    if (!answer->head.success()) {
        log::warn(log::kShell, "config.json: {} returned {}", url, http::status_text(answer->head.status));
        return {};
    }
    return parse_remote_config(answer->body).value_or(RemoteConfig{});
}

}  // namespace

runtime::Task<Result<RemoteConfig>> fetch_remote_config(AppState& state, EmitEvent emit) {
    return fetch_remote_config_from(config::remote_config_url(), state, std::move(emit));
}

runtime::Task<Result<RemoteConfig>> fetch_remote_config_from(std::string url, AppState& state, EmitEvent emit) {
    auto client = http::HttpClient::create({.total_timeout = kTotalTimeout});
    if (!client) co_return fail(client.error());

    // Named first: a lambda built inside the co_await expression is destroyed
    // twice by GCC 12.
    auto request = [client = std::move(*client), url] { return client.get_all(url, kMaxRemoteConfigSize); };
    auto answer = co_await runtime::run_blocking(std::move(request));
    RemoteConfig config = read_answer(url, answer);

    log::info(log::kShell, "Remote config loaded: game_name='{}' game_version='{}' game_binary='{}' delete={} entries",
              config.game_name, config.game_version, config.game_binary, config.delete_list.size());

    if (!state.remote_config.set(config)) co_return fail(kPoisonedLockText);
    try {
        emit(kRemoteConfigUpdated, to_json_text(config));
    } catch (const std::exception&) {
        // The pages miss one announcement; the configuration is stored all the same.
    }
    co_return config;
}

}  // namespace brask
