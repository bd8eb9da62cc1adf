/*
 * Turns the bytes of an uncompressed bitmap with 1, 4 or 8 bits per pixel into a 32-bit image with
 * a transparent background. The header is checked first, then the total length; after that the
 * colour table and the rows are read without further length checks. A change to the layout sums
 * therefore has to reach the length check too. Failures leave through Bad, which throws.
 */
#include "ide/PaletteBitmap.h"

#include "host/classes/Exception.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Reads the lowest byte first, whatever the machine's own order; the caller makes sure that at + 3
// lies inside the data. The casts come before the shifts, so a top byte of 128 or more can't
// overflow a signed int.
uint32_t U32(const std::vector<unsigned char>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t U16(const std::vector<unsigned char>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

[[noreturn]] void Bad(const std::string& what) { throw Exception("Palette bitmap: " + what); }

}  // namespace

QImage DecodePaletteBitmap(const std::vector<unsigned char>& dib) {
  constexpr size_t kHeaderSize = 40;
  if (dib.size() < kHeaderSize) Bad("shorter than its header (" + std::to_string(dib.size()) + " bytes)");
  if (U32(dib, 0) != kHeaderSize) Bad("header of " + std::to_string(U32(dib, 0)) + " bytes, not 40");
  const int32_t width = static_cast<int32_t>(U32(dib, 4));
  const int32_t rawHeight = static_cast<int32_t>(U32(dib, 8));
  const unsigned bits = U16(dib, 14);
  const uint32_t compression = U32(dib, 16);
  uint32_t colours = U32(dib, 32);
  // Widened to 64 bits, since the lowest 32-bit height has no positive counterpart.
  if (width <= 0 || width > 1024 || rawHeight == 0 || std::abs(int64_t(rawHeight)) > 1024)
    Bad("size " + std::to_string(width) + "x" + std::to_string(rawHeight) + " out of range");
  if (bits != 1 && bits != 4 && bits != 8) Bad(std::to_string(bits) + " bits per pixel are not read");
  if (compression != 0) Bad("compressed bitmaps are not read");
  // A count of 0 means the full table, 16 colours at 4 bits. Smaller counts are accepted, which is
  // why pixel indices are checked further down.
  if (colours == 0) colours = 1u << bits;
  if (colours > (1u << bits)) Bad("colour table too large");

  const bool bottomUp = rawHeight > 0;
  const int height = static_cast<int>(bottomUp ? rawHeight : -int64_t(rawHeight));
  // Rows are padded to multiples of 4 bytes: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 gives
  // 2, so the row takes 8 bytes.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  const size_t pixelsAt = kHeaderSize + colours * 4;
  if (dib.size() < pixelsAt + stride * height)
    Bad(std::to_string(dib.size()) + " bytes do not hold a " + std::to_string(width) + "x" + std::to_string(height) +
        " picture");

  std::vector<QRgb> table(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t at = kHeaderSize + i * 4;  // blue, green, red, unused
    table[i] = qRgb(dib[at + 2], dib[at + 1], dib[at]);
  }
  // At 4 bits, x = 3 starts at bit 12: byte 1 of the row, shift 8 - 4 - 4 = 0, so the low half.
  auto pixel = [&](int x, int storedRow) -> uint32_t {
    const size_t rowAt = pixelsAt + stride * storedRow;
    const size_t bit = size_t(x) * bits;
    const unsigned byte = dib[rowAt + bit / 8];
    const unsigned shift = 8 - bits - unsigned(bit % 8);  // leftmost pixel in the high bits
    return (byte >> shift) & ((1u << bits) - 1);
  };

  // The bottom-left pixel names the colour that lets the palette's background through.
  const uint32_t transparent = pixel(0, bottomUp ? 0 : height - 1);
  if (transparent >= colours) Bad("the bottom-left pixel names a colour beyond the table");
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    const int storedRow = bottomUp ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const uint32_t index = pixel(x, storedRow);
      if (index >= colours) Bad("a pixel names colour " + std::to_string(index) + " beyond the table");
      // Colours are compared, not indices, so another table entry of the same colour turns
      // transparent too.
      image.setPixel(x, y, table[index] == table[transparent] ? qRgba(0, 0, 0, 0) : table[index]);
    }
  }
  return image;
}
