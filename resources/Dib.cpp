/*
 * Converts a 24x24 map of palette indices to and from a 392-byte bitmap. Both directions build the
 * same 104-byte header and palette: the encoder writes it, and the decoder demands it byte for
 * byte before it reads a pixel. The map keeps its top row first and the bitmap its bottom row
 * first, so both loops flip the rows.
 */
#include "resources/Dib.h"

#include <algorithm>

namespace {

// Writes the low byte first whatever the host's own byte order, so 4 becomes 04 00.
void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header and palette every palette bitmap shares; only the pixels differ.
std::array<std::uint8_t, kDibHeaderSize + kDibPaletteSize> Prefix() {
  std::array<std::uint8_t, kDibHeaderSize + kDibPaletteSize> prefix{};
  std::uint8_t* h = prefix.data();
  Put32(h + 0, kDibHeaderSize);
  Put32(h + 4, kPixelMapSide);  // width
  Put32(h + 8, kPixelMapSide);  // positive height: bottom row stored first
  Put16(h + 12, 1);             // planes
  Put16(h + 14, 4);             // bits per pixel
  Put32(h + 16, 0);             // no compression
  Put32(h + 20, kDibImageSize);
  Put32(h + 24, 0);  // no resolution given
  Put32(h + 28, 0);
  Put32(h + 32, 16);  // colours used
  Put32(h + 36, 16);  // colours important
  std::uint8_t* quad = h + kDibHeaderSize;
  for (const TRgb& c : kStandardColours) {
    // Palette entries are stored blue first: {128, 0, 0} becomes 00 00 80 00.
    quad[0] = c.Blue;
    quad[1] = c.Green;
    quad[2] = c.Red;
    quad[3] = 0;
    quad += 4;
  }
  return prefix;
}

}  // namespace

TDib EncodeDib(const TPixelMap& map) {
  TDib dib{};
  const auto prefix = Prefix();
  std::copy(prefix.begin(), prefix.end(), dib.begin());
  std::uint8_t* bits = dib.data() + prefix.size();
  for (int stored = 0; stored < kPixelMapSide; ++stored) {
    // Stored row 0 takes map row 23, and stored row 23 takes map row 0.
    const int y = kPixelMapSide - 1 - stored;
    std::uint8_t* row = bits + static_cast<std::size_t>(stored) * kDibRowSize;
    // Two pixels share a byte, the left one in the high half: indices 13 and 1 give 0xD1. The
    // masks keep an index above 15 from spilling into its neighbour.
    for (int x = 0; x < kPixelMapSide; x += 2)
      row[x / 2] = static_cast<std::uint8_t>(((map.At(x, y) & 0x0F) << 4) | (map.At(x + 1, y) & 0x0F));
  }
  return dib;
}

std::optional<TPixelMap> DecodeDib(const std::uint8_t* data, std::size_t size) {
  // The size must be checked first, since the prefix comparison and the pixel loop read all 392
  // bytes unchecked.
  if (!data || size != kDibSize) return std::nullopt;
  const auto prefix = Prefix();
  if (!std::equal(prefix.begin(), prefix.end(), data)) return std::nullopt;
  TPixelMap map;
  const std::uint8_t* bits = data + prefix.size();
  for (int stored = 0; stored < kPixelMapSide; ++stored) {
    const int y = kPixelMapSide - 1 - stored;
    const std::uint8_t* row = bits + static_cast<std::size_t>(stored) * kDibRowSize;
    for (int x = 0; x < kPixelMapSide; x += 2) {
      map.At(x, y) = row[x / 2] >> 4;
      map.At(x + 1, y) = row[x / 2] & 0x0F;
    }
  }
  return map;
}
