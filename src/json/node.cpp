#include "json/node.hpp"

#include <fmt/format.h>

namespace brask::json {

std::string error_at(std::string_view problem, Position where) {
    return fmt::format("{} at line {} column {}", problem, where.line, where.column);
}

}  // namespace brask::json
