#include "patcher/patch_file.hpp"

#include "json/read.hpp"

namespace brask::patcher {

Status read_value(const json::Node& node, PatchFile& out) {
    return json::read_record(node, "struct PatchFile",
                             {json::required("fileName", out.file_name), json::required("size", out.size),
                              json::required("hash", out.hash)});
}

Result<std::vector<PatchFile>> parse_manifest(std::string_view body) {
    return json::read_list<PatchFile>(body);
}

}  // namespace brask::patcher
