#pragma once
// The palette bitmap's stored form: a 24x24, 16-colour device-independent bitmap, no file header.
#include "resources/PixelMap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr std::size_t kDibHeaderSize = 40;
inline constexpr std::size_t kDibPaletteSize = 16 * 4;
inline constexpr std::size_t kDibRowSize = 12;  // 24 pixels at 4 bits, already a multiple of 4
inline constexpr std::size_t kDibImageSize = kDibRowSize * kPixelMapSide;
inline constexpr std::size_t kDibSize = kDibHeaderSize + kDibPaletteSize + kDibImageSize;
static_assert(kDibSize == 392);

struct TRgb {
  std::uint8_t Red, Green, Blue;
};

// The 16 standard Windows colours in their standard order; the legend follows the same order.
inline constexpr std::array<TRgb, 16> kStandardColours = {{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

using TDib = std::array<std::uint8_t, kDibSize>;

TDib EncodeDib(const TPixelMap& map);

// Reads back the pixels of a bitmap in exactly the form EncodeDib writes; none for anything else.
std::optional<TPixelMap> DecodeDib(const std::uint8_t* data, std::size_t size);
