/*
 * Draws the 32 x 32 icon at compile time. Each pixel is letter, shadow or background, chosen by
 * testing the grid in kLetter. kPixels holds the result, and app_icon hands it out as a fixed-size
 * span.
 */
#include "config/app_icon.hpp"

#include <array>
#include <string_view>

namespace brask::config {
namespace {

constexpr int kSize = 32;

// The letter on a 10 x 12 grid, each cell 2 x 2 pixels, placed at (6, 4).
constexpr std::string_view kLetter[] = {
    "#########.",  //
    "##########",  //
    "##.....###",  //
    "##......##",  //
    "##.....###",  //
    "#########.",  //
    "##########",  //
    "##.....###",  //
    "##......##",  //
    "##.....###",  //
    "##########",  //
    "#########.",  //
};
constexpr int kLeft = 6;
constexpr int kTop = 4;

// Pixel (x, y) maps to grid cell ((x - 6) / 2, (y - 4) / 2); the bounds test comes before the
// lookup, so nothing outside the 10 x 12 grid is read.
constexpr bool on_letter(int x, int y) {
    int column = (x - kLeft) / 2;
    int row = (y - kTop) / 2;
    if (x < kLeft || y < kTop || column >= 10 || row >= 12) return false;
    return kLetter[row][column] == '#';
}

// Takes a linear, truncated step from `from` towards `to`: mix(244, 214, 5, 6) is 219.
constexpr std::uint8_t mix(int from, int to, int step, int steps) {
    return static_cast<std::uint8_t>(from + (to - from) * step / steps);
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
    std::array<std::uint8_t, kSize * kSize * 4> pixels{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
            if (on_letter(x, y)) {
                // Brushed metal: bright at the top, a highlight band, darker below.
                int row = y - kTop;
                // The shade falls from 244 to 219 over letter rows 0 to 5, stays at 236 for rows 6
                // to 8, then falls from 206 to 164 over rows 9 to 23; green and blue are 94% and
                // 84% of it.
                int shade = row < 6 ? mix(244, 214, row, 6) : row < 9 ? 236 : mix(206, 160, row - 9, 15);
                p[0] = static_cast<std::uint8_t>(shade);
                p[1] = static_cast<std::uint8_t>(shade * 94 / 100);
                p[2] = static_cast<std::uint8_t>(shade * 84 / 100);
            } else if (on_letter(x - 1, y - 1)) {
                p[0] = 0x1E, p[1] = 0x16, p[2] = 0x13;  // the letter's shadow
            } else {
                p[0] = 0x2E, p[1] = 0x23, p[2] = 0x20;
            }
            bool edge = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
            bool corner = (x == 0 || x == kSize - 1) && (y == 0 || y == kSize - 1);
            p[3] = corner ? 253 : edge ? 254 : 255;
        }
    return pixels;
}

constexpr auto kPixels = draw();

}  // namespace

// The span's fixed extent must equal the size of kPixels, so a kSize that does not match AppIcon's
// 32 x 32 fails to compile.
AppIcon app_icon() { return AppIcon{std::span<const std::uint8_t, AppIcon::kWidth * AppIcon::kHeight * 4>(kPixels)}; }

}  // namespace brask::config
