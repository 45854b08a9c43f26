#pragma once

#include <cstdint>
#include <span>

namespace halvane::app_context {

// A view of constant pixels: 4 bytes a pixel (red, green, blue, alpha, not premultiplied),
// rows from the top, each row directly after the previous one.
struct RgbaImage {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

inline constexpr uint32_t kDefaultWindowIconSize = 32;
inline constexpr size_t kDefaultWindowIconBytes =
    size_t{kDefaultWindowIconSize} * kDefaultWindowIconSize * 4;

// The first image of icons/icon.ico, decoded when the program is built.
std::span<const uint8_t, kDefaultWindowIconBytes> default_window_icon_pixels();

inline RgbaImage default_window_icon() {
    return RgbaImage{default_window_icon_pixels(), kDefaultWindowIconSize, kDefaultWindowIconSize};
}

}  // namespace halvane::app_context
