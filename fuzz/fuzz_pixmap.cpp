// Palette bitmap sources and the stored bitmaps: any text gives a map or an error that points into
// the text; a map survives being written out as text and as a bitmap; and only bytes exactly as
// the bitmap writer makes them read as a bitmap.
#include "fuzz/FuzzCheck.h"
#include "resources/Dib.h"
#include "resources/PixelMap.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

std::string MapText(const TPixelMap& map) {
  std::string text = "# written back\n";
  for (int y = 0; y < kPixelMapSide; ++y) {
    for (int x = 0; x < kPixelMapSide; ++x) text += kPixelMapLegend[map.At(x, y)];
    text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TPixelMapError error;
  const std::optional<TPixelMap> map = ReadPixelMap(text, error);
  if (!map) {
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(error.Line >= 1 && error.Line <= lines, "the error's line is not in the text");
    FUZZ_CHECK(error.Column >= 0 && !error.Message.empty(), "the error has no column or no message");
    FUZZ_CHECK(!FormatPixelMapError("m.pix", error).empty(), "the error formats as nothing");
  } else {
    for (std::uint8_t p : map->Pixels) FUZZ_CHECK(p < kPixelMapColours, "a pixel outside the palette");
    TPixelMapError again;
    const std::optional<TPixelMap> back = ReadPixelMap(MapText(*map), again);
    FUZZ_CHECK(back && back->Pixels == map->Pixels, "a map written as text reads back different");
    const TDib dib = EncodeDib(*map);
    const std::optional<TPixelMap> decoded = DecodeDib(dib.data(), dib.size());
    FUZZ_CHECK(decoded && decoded->Pixels == map->Pixels, "a map written as a bitmap reads back different");
  }

  // The same bytes taken as a stored bitmap.
  if (const std::optional<TPixelMap> decoded = DecodeDib(data, size)) {
    const TDib dib = EncodeDib(*decoded);
    FUZZ_CHECK(size == dib.size() && std::equal(dib.begin(), dib.end(), data),
               "bytes read as a bitmap that the writer would not make");
  }
  return 0;
}
