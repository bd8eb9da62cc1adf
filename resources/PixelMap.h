#pragma once
// Reads a palette bitmap's reviewable source: a 24x24 text map, one legend character per pixel.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kPixelMapSide = 24;
inline constexpr int kPixelMapPixels = kPixelMapSide * kPixelMapSide;
inline constexpr int kPixelMapColours = 16;

// Colour index of the background; also what the bottom-left pixel must be.
inline constexpr std::uint8_t kFuchsia = 13;

// Pixel colour indices into the standard 16-colour palette, top row first, left to right.
struct TPixelMap {
  std::array<std::uint8_t, kPixelMapPixels> Pixels{};

  std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * kPixelMapSide + x)]; }
  std::uint8_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y * kPixelMapSide + x)]; }
};

// Where and why a map was refused. Line and column count from 1; column 0 means the whole line.
struct TPixelMapError {
  int Line = 0;
  int Column = 0;
  std::string Message;
};

// The legend character of each palette index, in palette order.
// k black, m maroon, g green, o olive, n navy, p purple, t teal, d dark grey, s silver, r red,
// l lime, y yellow, b blue, . fuchsia (the background), c aqua (cyan), w white.
inline constexpr std::string_view kPixelMapLegend = "kmgonptdsrlyb.cw";

// Palette index of a legend character, or -1 when the character is not in the legend.
int LegendIndex(char c);

// Parses a map's text. Lines starting with '#' are comments and empty lines are ignored; every
// other line is a pixel row of exactly 24 legend characters (a CR before the LF is allowed).
// Exactly 24 rows are required. Returns the map, or none with the first error in `error`.
std::optional<TPixelMap> ReadPixelMap(std::string_view text, TPixelMapError& error);

// "file:line:column: message", the form compilers and editors know how to jump to.
std::string FormatPixelMapError(std::string_view fileName, const TPixelMapError& error);
