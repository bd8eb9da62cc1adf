// The map reader: what it accepts, and where it points when it refuses a map.
#include "resources/PixelMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

std::string Rows(int count, const std::string& row = std::string(24, '.')) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row + "\n";
  return text;
}

TEST(PixelMap, LegendHasSixteenDistinctCharactersInPaletteOrder) {
  ASSERT_EQ(kPixelMapLegend.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(LegendIndex(kPixelMapLegend[static_cast<std::size_t>(i)]), i);
  EXPECT_EQ(LegendIndex('.'), kFuchsia);
  EXPECT_EQ(LegendIndex('k'), 0);
  EXPECT_EQ(LegendIndex('w'), 15);
  EXPECT_EQ(LegendIndex('K'), -1);
  EXPECT_EQ(LegendIndex('\0'), -1);
}

TEST(PixelMap, ReadsEveryPixelWhereItStands) {
  // Comments, blank lines and CR LF endings around and between the rows are all skipped.
  std::string text = "# heading\r\n\r\n";
  for (int y = 0; y < 24; ++y) {
    std::string row;
    for (int x = 0; x < 24; ++x) row += kPixelMapLegend[static_cast<std::size_t>((x + 3 * y) % 16)];
    text += row + (y % 2 ? "\r\n" : "\n");
    if (y == 11) text += "# halfway\n\n";
  }
  TPixelMapError error;
  const auto map = ReadPixelMap(text, error);
  ASSERT_TRUE(map) << error.Message;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(map->At(x, y), (x + 3 * y) % 16) << x << "," << y;
}

TEST(PixelMap, LastRowNeedsNoLineFeed) {
  std::string text = Rows(24);
  text.pop_back();
  TPixelMapError error;
  EXPECT_TRUE(ReadPixelMap(text, error)) << error.Message;
}

struct TBadMap {
  const char* Case;
  std::string Text;
  int Line;
  int Column;
  const char* Message;
};

class PixelMapRefuses : public testing::TestWithParam<TBadMap> {};

TEST_P(PixelMapRefuses, NamesLineColumnAndReason) {
  const TBadMap& bad = GetParam();
  TPixelMapError error;
  EXPECT_FALSE(ReadPixelMap(bad.Text, error));
  EXPECT_EQ(error.Line, bad.Line);
  EXPECT_EQ(error.Column, bad.Column);
  EXPECT_NE(error.Message.find(bad.Message), std::string::npos) << error.Message;
}

const std::string kRow(24, '.');

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelMapRefuses,
    testing::Values(
        TBadMap{"ShortRow", "# c\n" + Rows(4) + std::string(23, '.') + "\n" + Rows(19), 6, 24,
                "row has 23 pixels, expected 24"},
        TBadMap{"LongRow", Rows(2) + std::string(25, '.') + "\n" + Rows(21), 3, 25,
                "row has 25 pixels, expected 24"},
        TBadMap{"UpperCase", Rows(7) + "...K" + std::string(20, '.') + "\n" + Rows(16), 8, 4,
                "unknown colour character 'K'"},
        TBadMap{"Tab", Rows(1) + "\t" + std::string(23, '.') + "\n" + Rows(22), 2, 1,
                "unknown colour character 0x09"},
        TBadMap{"HighByte", Rows(23) + std::string(23, '.') + "\xE9\n", 24, 24,
                "unknown colour character 0xE9"},
        // A bad character in a long row is reported before the length: it is the likelier typo.
        TBadMap{"BadCharInLongRow", "x" + std::string(30, '.') + "\n" + Rows(23), 1, 1,
                "unknown colour character 'x'"},
        TBadMap{"IndentedComment", Rows(3) + " # not a comment\n" + Rows(20), 4, 1,
                "unknown colour character"},
        TBadMap{"TooFewRows", "# c\n" + Rows(23), 24, 0, "map has 23 rows, expected 24"},
        TBadMap{"TooManyRows", Rows(24) + "\n# c\n" + kRow + "\n", 27, 0, "more than 24 rows"},
        TBadMap{"Empty", "", 1, 0, "map has 0 rows, expected 24"},
        TBadMap{"OnlyComments", "# a\n# b\n", 2, 0, "map has 0 rows, expected 24"},
        // A NUL must not end the row early and let a short row pass.
        TBadMap{"EmbeddedNul", Rows(5) + std::string(10, '.') + std::string(1, '\0') +
                                   std::string(13, '.') + "\n" + Rows(18),
                6, 11, "unknown colour character 0x00"}),
    [](const testing::TestParamInfo<TBadMap>& info) { return std::string(info.param.Case); });

TEST(PixelMap, ErrorTextNamesFileLineAndColumn) {
  EXPECT_EQ(FormatPixelMapError("maps/TKVRTable.pix", {8, 4, "unknown colour character 'K'"}),
            "maps/TKVRTable.pix:8:4: unknown colour character 'K'");
  EXPECT_EQ(FormatPixelMapError("a.pix", {24, 0, "map has 23 rows, expected 24"}),
            "a.pix:24: map has 23 rows, expected 24");
}

}  // namespace

namespace {

// Cut short or with bytes changed, a map is refused or read, never read past its end; under the
// sanitizers this also checks the reader's bounds.
TEST(PixelMap, DamagedMapsAreHandled) {
  std::string valid = "# comment\r\n";
  for (int y = 0; y < 24; ++y) {
    std::string row;
    for (int x = 0; x < 24; ++x) row += kPixelMapLegend[static_cast<std::size_t>((x * y) % 16)];
    valid += row + "\r\n";
  }
  TPixelMapError error;
  for (std::size_t cut = 0; cut < valid.size(); ++cut) {
    // Only the final line break may go; anything shorter loses pixels.
    const bool complete = cut >= valid.size() - 2;
    // A heap block of exactly the cut length, so a read past it is caught.
    const auto exact = std::make_unique<char[]>(cut);
    std::copy_n(valid.data(), cut, exact.get());
    EXPECT_EQ(ReadPixelMap(std::string_view(exact.get(), cut), error).has_value(), complete) << "cut at " << cut;
  }
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = valid;
    for (int n = 1 + next() % 4; n > 0; --n)
      damaged[next() % damaged.size()] = static_cast<char>(next() >> 24);
    if (const auto map = ReadPixelMap(damaged, error)) {
      for (std::uint8_t pixel : map->Pixels) ASSERT_LT(pixel, 16);
    } else {
      EXPECT_GE(error.Line, 1);
      EXPECT_GE(error.Column, 0);
      EXPECT_LE(error.Column, 25);
      EXPECT_FALSE(error.Message.empty());
    }
  }
}

}  // namespace
