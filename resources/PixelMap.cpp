/*
 * Turns a text map into palette indices in one pass and stops at the first fault. ReadPixelMap
 * splits the lines and counts pixel rows, ReadRow converts one row, and both report through Fail,
 * whose line and column FormatPixelMapError prints. Line numbers include comments and empty lines;
 * row numbers do not.
 */
#include "resources/PixelMap.h"

#include <cstdio>

int LegendIndex(char c) {
  const auto at = kPixelMapLegend.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

namespace {

// A character as it should appear in a message: itself when printable, else its code.
std::string Shown(char c) {
  // Where char is signed, a byte such as 0xC3 is negative and would print as more than two digits
  // without this cast.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", u);
  return code;
}

// The constant false result lets ReadRow report and return in one statement.
bool Fail(TPixelMapError& error, int line, int column, std::string message) {
  error = {line, column, std::move(message)};
  return false;
}

bool ReadRow(std::string_view row, int line, TPixelMap& map, int y, TPixelMapError& error) {
  // Check the characters first: a typo is the likelier fault and its column is the useful one.
  const std::size_t checked = row.size() < kPixelMapSide ? row.size() : kPixelMapSide;
  for (std::size_t x = 0; x < checked; ++x) {
    const int index = LegendIndex(row[x]);
    if (index < 0)
      return Fail(error, line, static_cast<int>(x) + 1, "unknown colour character " + Shown(row[x]));
    map.At(static_cast<int>(x), y) = static_cast<std::uint8_t>(index);
  }
  // A row of 20 characters is reported at column 21, the first one missing; a longer row at column
  // 25, the first one too many.
  if (row.size() != kPixelMapSide)
    return Fail(error, line, static_cast<int>(checked) + 1,
                "row has " + std::to_string(row.size()) + " pixels, expected " +
                    std::to_string(kPixelMapSide));
  return true;
}

}  // namespace

std::optional<TPixelMap> ReadPixelMap(std::string_view text, TPixelMapError& error) {
  TPixelMap map;
  int rows = 0;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++line;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    // Without a final LF this goes one past the end, which also ends the loop. With one, start
    // equals the size and no extra line is counted.
    start = end + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty() || row.front() == '#') continue;
    // This must come before ReadRow, which would write row 24 past the end of the pixel array.
    if (rows == kPixelMapSide) {
      Fail(error, line, 0, "more than " + std::to_string(kPixelMapSide) + " rows");
      return std::nullopt;
    }
    if (!ReadRow(row, line, map, rows, error)) return std::nullopt;
    ++rows;
  }
  if (rows != kPixelMapSide) {
    // Empty text has no line read, yet lines count from 1.
    Fail(error, line > 0 ? line : 1, 0,
         "map has " + std::to_string(rows) + " rows, expected " + std::to_string(kPixelMapSide));
    return std::nullopt;
  }
  return map;
}

std::string FormatPixelMapError(std::string_view fileName, const TPixelMapError& error) {
  std::string text(fileName);
  text += ':' + std::to_string(error.Line);
  if (error.Column > 0) text += ':' + std::to_string(error.Column);
  return text + ": " + error.Message;
}
