// Writing a map as the 392-byte bitmap and reading it back.
#include "resources/Dib.h"

#include <gtest/gtest.h>

namespace {

// Every colour at least once, no two rows alike and no row symmetric, so a flipped row order,
// swapped nibbles or a shifted row all change the result.
TPixelMap Fixture() {
  TPixelMap map;
  for (int y = 0; y < kPixelMapSide; ++y)
    for (int x = 0; x < kPixelMapSide; ++x) map.At(x, y) = static_cast<std::uint8_t>((x * 5 + y * 3 + x * y) % 16);
  return map;
}

// Where the stored form puts a pixel, worked out independently of the encoder.
std::uint8_t StoredPixel(const TDib& dib, int x, int y) {
  const std::size_t at = 40 + 64 + static_cast<std::size_t>(23 - y) * 12 + static_cast<std::size_t>(x / 2);
  return x % 2 == 0 ? dib[at] >> 4 : dib[at] & 0x0F;
}

TEST(Dib, PixelsLandBottomRowFirstLeftPixelHigh) {
  const TPixelMap map = Fixture();
  const TDib dib = EncodeDib(map);
  for (int y = 0; y < kPixelMapSide; ++y)
    for (int x = 0; x < kPixelMapSide; ++x) ASSERT_EQ(StoredPixel(dib, x, y), map.At(x, y)) << x << "," << y;
  // Spelled out for the corners: top-left, top-right, bottom-left, bottom-right.
  TPixelMap corners;
  corners.Pixels.fill(kFuchsia);
  corners.At(0, 0) = 1;
  corners.At(23, 0) = 2;
  corners.At(0, 23) = 3;
  corners.At(23, 23) = 4;
  const TDib c = EncodeDib(corners);
  EXPECT_EQ(c[104], 0x3D);
  EXPECT_EQ(c[115], 0xD4);
  EXPECT_EQ(c[104 + 23 * 12], 0x1D);
  EXPECT_EQ(c[391], 0xD2);
}

TEST(Dib, RoundTripGivesTheMapBack) {
  const TPixelMap map = Fixture();
  const TDib dib = EncodeDib(map);
  const auto back = DecodeDib(dib.data(), dib.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Pixels, map.Pixels);
}

TEST(Dib, DecodeRefusesAnythingButTheStoredForm) {
  const TDib dib = EncodeDib(Fixture());
  EXPECT_FALSE(DecodeDib(nullptr, kDibSize));
  EXPECT_FALSE(DecodeDib(dib.data(), kDibSize - 1));
  EXPECT_FALSE(DecodeDib(dib.data(), 0));
  for (std::size_t at : {0u, 8u, 14u, 32u, 40u + 13u * 4u + 2u}) {
    TDib changed = dib;
    changed[at] ^= 0x01;
    EXPECT_FALSE(DecodeDib(changed.data(), changed.size())) << "byte " << at;
  }
}

}  // namespace
