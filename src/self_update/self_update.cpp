#include "self_update/self_update.hpp"

#include "config/app_config.hpp"
#include "self_update/install.hpp"
#include "self_update/minisign.hpp"
#include "self_update/update_folder.hpp"
#include "self_update/url.hpp"
#include "log/log.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

namespace brask::self_update {
namespace {

void emit_quietly(const EmitEvent& emit, const nlohmann::json& payload) {
    try {
        emit(kProgressEvent, payload.dump());
    } catch (const std::exception&) {
        // A missed progress event changes nothing about the update.
    }
}

// The updater as built for one address: the address must be https.
Result<std::string> endpoint_address(std::string_view endpoint) {
    auto url = parse_url(endpoint);
    if (!url) return fail("Bad endpoint URL: " + url.error());
    if (url->scheme != "https") return fail("The configured updater endpoint must use a secure protocol like `https`.");
    return url->text;
}

}  // namespace

UpdaterSetup program_setup(std::vector<std::string> launcher_args, std::function<void()> before_exit,
                           std::function<void(int)> exit) {
    config::AppConfig app = config::app_config();
    config::ProductInfo product = config::product_info();
    UpdaterSetup setup;
    setup.product_name = product.name;
    setup.current_version = product.version;
    setup.pubkey = app.updater.pubkey;
    setup.install_mode = app.updater.install_mode;
    setup.launcher_args = std::move(launcher_args);
    setup.before_exit = std::move(before_exit);
    setup.exit = std::move(exit);
    return setup;
}

ProgressCallbacks progress_callbacks(EmitEvent emit) {
    auto downloaded = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto total = std::make_shared<std::atomic<std::uint64_t>>(0);
    ProgressCallbacks callbacks;
    callbacks.on_chunk = [emit, downloaded, total](std::uint64_t length, std::optional<std::uint64_t> announced) {
        if (announced) total->store(*announced);
        std::uint64_t sum = downloaded->fetch_add(length) + length;
        emit_quietly(emit, {{"done", false}, {"downloaded", sum}, {"total", total->load()}});
    };
    callbacks.on_done = [emit] { emit_quietly(emit, {{"done", true}}); };
    return callbacks;
}

Result<nlohmann::json> run_update_check(const UpdaterSetup& setup, std::string_view endpoint, std::string_view channel,
                                        const EmitEvent& emit) {
    log::info(log::kShell, "Update check on channel '{}' -> {}", channel, endpoint);
    auto address = endpoint_address(endpoint);
    if (!address) return fail(address.error());

    for (const auto& left : remove_abandoned_folders(setup.temp_root, setup.product_name))
        log::info(kUpdaterLog, "removed {}, left by a download that did not end", left.string());

    auto update = check_for_update(setup, *address);
    if (!update) return fail(update.error());
    if (!*update) return nullptr;

    const std::string version = (*update)->version;
    log::info(log::kShell, "Update v{} available, installing", version);

    // A signature that cannot be read, or that names another key, fails the update
    // before any byte of the installer is asked for.
    auto signed_by = read_minisign(setup.pubkey, (*update)->signature);
    if (!signed_by) return fail(signed_by.error());

    // The installer goes into a folder of the update's own as it arrives; nothing of
    // it is started, moved or unpacked before its signature holds. On any failure
    // the folder goes, with all it holds.
    auto folder = UpdateFolder::create(setup.temp_root, setup.product_name, version);
    if (!folder) return fail(folder.error());
    ProgressCallbacks progress = progress_callbacks(emit);
    auto downloaded = download_installer(setup, **update, folder->download_file(), progress.on_chunk, progress.on_done);
    if (!downloaded) return fail(downloaded.error());
    if (auto verified = verify_minisign_file(*signed_by, folder->download_file(), downloaded->blake2b_512); !verified)
        return fail(verified.error());
    if (auto installed = install_update(setup, std::move(*folder)); !installed) return fail(installed.error());
    return version;
}

}  // namespace brask::self_update
