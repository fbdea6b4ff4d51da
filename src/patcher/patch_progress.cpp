#include "patcher/patch_progress.hpp"

#include "json/number.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace brask::patcher {

std::string to_json(const PatchProgress& p) {
    // Written by hand: `percent` takes the shortest text that reads back the same.
    return fmt::format(R"({{"status":{},"current_file":{},"files_total":{},"files_done":{},)"
                       R"("bytes_downloaded":{},"bytes_total":{},"speed_bps":{},"percent":{},"eta_seconds":{}}})",
                       nlohmann::json(p.status).dump(), nlohmann::json(p.current_file).dump(), p.files_total,
                       p.files_done, p.bytes_downloaded, p.bytes_total, p.speed_bps, json::number_text(p.percent),
                       p.eta_seconds);
}

unsigned taskbar_value(double percent) {
    if (std::isnan(percent)) return 0;
    const double rounded = std::round(percent);
    if (rounded <= 0.0) return 0;
    if (rounded >= 100.0) return 100;
    return static_cast<unsigned>(rounded);
}

}  // namespace brask::patcher
