#pragma once
// Palette pictures: the packages' device-independent bitmaps turned into images for buttons.
#include <QImage>

#include <string>
#include <vector>

// Decodes a bitmap stored without file header (a 40-byte header, the colour table, the rows).
// The colour of the bottom-left pixel becomes transparent, as palette pictures expect. Throws an
// Exception that says what is wrong with a bitmap it cannot read.
QImage DecodePaletteBitmap(const std::vector<unsigned char>& dib);
