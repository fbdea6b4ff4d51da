#include "patcher/patch_progress.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace brask::patcher {

std::string to_json(const PatchProgress& p) {
    // ordered_json keeps the keys in insertion order; doubles print shortest with ".0".
    nlohmann::ordered_json json;
    json["status"] = p.status;
    json["current_file"] = p.current_file;
    json["files_total"] = p.files_total;
    json["files_done"] = p.files_done;
    json["bytes_downloaded"] = p.bytes_downloaded;
    json["bytes_total"] = p.bytes_total;
    json["speed_bps"] = p.speed_bps;
    json["percent"] = p.percent;
    json["eta_seconds"] = p.eta_seconds;
    return json.dump();
}

unsigned taskbar_value(double percent) {
    if (std::isnan(percent)) return 0;
    const double rounded = std::round(percent);
    if (rounded <= 0.0) return 0;
    if (rounded >= 100.0) return 100;
    return static_cast<unsigned>(rounded);
}

}  // namespace brask::patcher
