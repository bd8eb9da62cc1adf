// Build tool: draws a palette bitmap's map as a desktop icon, each pixel a square of SCALE by
// SCALE, transparent where the designer's palette makes it so: the colour of the bottom-left pixel.
//   icongen MAP SCALE OUTPUT.png
#include "resources/Dib.h"
#include "resources/PixelMap.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const int scale = argc == 4 ? std::atoi(argv[2]) : 0;
  if (scale < 1 || scale > 16) {
    std::fprintf(stderr, "usage: icongen MAP SCALE OUTPUT.png (SCALE 1 to 16)\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: cannot read the file\n", argv[1]);
    return 1;
  }
  const QByteArray text = file.readAll();
  TPixelMapError error;
  const auto map = ReadPixelMap(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), error);
  if (!map) {
    std::fprintf(stderr, "%s\n", FormatPixelMapError(argv[1], error).c_str());
    return 1;
  }

  const std::uint8_t transparent = map->At(0, kPixelMapSide - 1);
  const int side = kPixelMapSide * scale;
  QImage icon(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::uint8_t index = map->At(x / scale, y / scale);
      const TRgb& c = kStandardColours[index];
      icon.setPixel(x, y, index == transparent ? qRgba(0, 0, 0, 0) : qRgb(c.Red, c.Green, c.Blue));
    }
  if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write the picture\n", argv[3]);
    return 1;
  }
  return 0;
}
