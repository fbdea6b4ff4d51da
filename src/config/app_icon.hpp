#pragma once
// The program's emblem: a light metallic "B" on dark brown, 32 x 32 pixels of
// 8-bit red, green, blue and alpha, rows from the top. Icon of both windows and
// of the tray.
#include <cstdint>
#include <span>

namespace brask::config {

struct AppIcon {
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
    std::span<const std::uint8_t, kWidth * kHeight * 4> rgba;  // static storage
};

AppIcon app_icon();

}  // namespace brask::config
