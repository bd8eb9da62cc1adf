// The eight bitmaps compiled into the package, byte by byte as the designer reads them.
#include "resources/Dib.h"
#include "resources/PaletteBitmaps.h"
#include "resources/PixelMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

// Checks the compiled palette bitmaps at the level of raw bytes, then against the maps they come
// from. Two plain tests look at the list as a whole, its order and that its pictures differ; the
// parameterised ones run once per list index and reach their bitmap through Bitmap(). Header and
// colour table are read by fixed offsets without the decoder, while the tag and source-map tests
// go through DecodeDib, ReadPixelMap and EncodeDib. The order of kPaletteBitmaps is shared
// knowledge: the resource names and class names below are indexed by the same number.
std::uint32_t Read32(const unsigned char* at) {
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 would not fit a signed int.
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t Read16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

class PaletteBitmaps : public testing::TestWithParam<int> {
protected:
  const TPaletteBitmap& Bitmap() const { return kPaletteBitmaps[GetParam()]; }
};

TEST(PaletteBitmapList, EightResourcesInRegistrationOrder) {
  ASSERT_EQ(std::size(kPaletteBitmaps), 8u);
  const char* const names[] = {"TKVRCONNECTION", "TKVRDATASET",   "TKVRQUERY",        "TKVRSTOREDPROC",
                               "TKVRTABLE",      "TKVRUPDATESQL", "TKVRSQLPROCESSOR", "TKVREVENTS"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(kPaletteBitmaps[i].ResourceName, names[i]);
}

TEST(PaletteBitmapList, NoTwoPicturesAlike) {
  std::set<std::string> pictures;
  for (const TPaletteBitmap& b : kPaletteBitmaps)
    pictures.emplace(reinterpret_cast<const char*>(b.Data), b.Size);
  EXPECT_EQ(pictures.size(), 8u);
}

TEST_P(PaletteBitmaps, HeaderAsStated) {
  // A wrong size ends the test here, before the fixed offsets below could read past the data.
  ASSERT_EQ(Bitmap().Size, 392u);
  const unsigned char* h = Bitmap().Data;
  EXPECT_EQ(Read32(h + 0), 40u) << "header size";
  EXPECT_EQ(Read32(h + 4), 24u) << "width";
  EXPECT_EQ(Read32(h + 8), 24u) << "height, positive: bottom row first";
  EXPECT_EQ(Read16(h + 12), 1u) << "planes";
  EXPECT_EQ(Read16(h + 14), 4u) << "bits per pixel";
  EXPECT_EQ(Read32(h + 16), 0u) << "compression";
  // 24 pixels of 4 bits make 12 bytes a row, already a multiple of four, so 24 rows need 288
  // bytes; with 40 of header and 64 of palette that gives 392.
  EXPECT_EQ(Read32(h + 20), 288u) << "image size";
  EXPECT_EQ(Read32(h + 24), 0u) << "x pixels per metre";
  EXPECT_EQ(Read32(h + 28), 0u) << "y pixels per metre";
  EXPECT_EQ(Read32(h + 32), 16u) << "colours used";
  EXPECT_EQ(Read32(h + 36), 16u) << "colours important";
}

TEST_P(PaletteBitmaps, StandardPaletteAsBlueGreenRedZero) {
  ASSERT_EQ(Bitmap().Size, 392u);
  const unsigned char expected[16][4] = {
      {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},   {0, 128, 128, 0},  // black maroon green olive
      {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0}, {128, 128, 128, 0},  // navy purple teal gray
      {192, 192, 192, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},   {0, 255, 255, 0},  // silver red lime yellow
      {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0}, {255, 255, 255, 0}};  // blue fuchsia aqua white
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Bitmap().Data[40 + i * 4 + j], expected[i][j]) << "entry " << i;
}

TEST_P(PaletteBitmaps, BottomLeftPixelIsFuchsia) {
  ASSERT_EQ(Bitmap().Size, 392u);
  // First stored row is the bottom one; its first byte's high nibble is the leftmost pixel.
  const unsigned index = Bitmap().Data[104] >> 4;
  // The colour is looked up through the bitmap's own palette: index 13 leads to offset 40 + 13 * 4
  // = 92, where blue comes first and red third.
  const unsigned char* quad = Bitmap().Data + 40 + index * 4;
  EXPECT_EQ(quad[2], 255) << "red";
  EXPECT_EQ(quad[1], 0) << "green";
  EXPECT_EQ(quad[0], 255) << "blue";
}

// The tag's "KVR" in navy on white, as in every picture.
TEST_P(PaletteBitmaps, CarriesTheTag) {
  const char* const mark[5] = {"X.X.X.X.XX.", "X.X.X.X.X.X", "XX..X.X.XX.", "X.X.X.X.X.X", "X.X..X..X.X"};
  const auto map = DecodeDib(Bitmap().Data, Bitmap().Size);
  ASSERT_TRUE(map);
  // Gaps in the mark must be white (15), not merely something other than navy (4). The caller
  // keeps left and top low enough for the whole 11 by 5 mark to fit.
  auto matchesAt = [&](int left, int top) {
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x)
        if (map->At(left + x, top + y) != (mark[y][x] == 'X' ? 4 : 15)) return false;
    return true;
  };
  // Tops 0 to 19 and lefts 0 to 13 are tried, and each match adds one, so a missing tag and a
  // repeated one both fail.
  int found = 0;
  for (int top = 0; top + 5 <= kPixelMapSide; ++top)
    for (int left = 0; left + 11 <= kPixelMapSide; ++left) found += matchesAt(left, top);
  EXPECT_EQ(found, 1);
}

// The build wiring: each compiled bitmap is its own class's map from the source tree.
TEST_P(PaletteBitmaps, BuiltFromItsMap) {
  const char* const classes[] = {"TKVRConnection", "TKVRDataSet",   "TKVRQuery",        "TKVRStoredProc",
                                 "TKVRTable",      "TKVRUpdateSQL", "TKVRSQLProcessor", "TKVREvents"};
  const std::string path = std::string(KOVREL_RESOURCES_DIR "/") + classes[GetParam()] + ".pix";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  TPixelMapError error;
  const auto map = ReadPixelMap(text.str(), error);
  ASSERT_TRUE(map) << FormatPixelMapError(path, error);
  const TDib dib = EncodeDib(*map);
  // std::equal takes no end for its second range, so the sizes must agree first.
  ASSERT_EQ(Bitmap().Size, dib.size());
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), Bitmap().Data));
}

// Range excludes its end, giving indexes 0 to 7. The resource name becomes part of the test name,
// so it may hold only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Each, PaletteBitmaps, testing::Range(0, 8),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kPaletteBitmaps[info.param].ResourceName);
                         });

}  // namespace
