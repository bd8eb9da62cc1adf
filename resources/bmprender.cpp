// Review tool: draws the eight built palette bitmaps enlarged, on a grid, with their names, and
// each also at its real size, so a change to a map can be judged by eye.
//   bmprender OUTPUT.png
#include "resources/Dib.h"
#include "resources/PaletteBitmaps.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <iterator>

namespace {

constexpr int kScale = 8;
constexpr int kEnlarged = kPixelMapSide * kScale;
constexpr int kMargin = 16;
constexpr int kCaption = 24;
constexpr int kColumns = 4;
// Room on the right of each enlarged picture for the real size and double size.
constexpr int kSideStrip = kPixelMapSide * 2 + 12;
constexpr int kCellWidth = kEnlarged + kSideStrip + kMargin;
constexpr int kCellHeight = kEnlarged + kCaption + kMargin;

QColor Colour(std::uint8_t index) {
  const TRgb& c = kStandardColours[index & 0x0F];
  return QColor(c.Red, c.Green, c.Blue);
}

void DrawAt(QPainter& painter, const TPixelMap& map, int left, int top, int scale) {
  for (int y = 0; y < kPixelMapSide; ++y)
    for (int x = 0; x < kPixelMapSide; ++x)
      painter.fillRect(left + x * scale, top + y * scale, scale, scale, Colour(map.At(x, y)));
}

void DrawCell(QPainter& painter, const TPaletteBitmap& bitmap, int left, int top) {
  painter.setPen(Qt::black);
  painter.drawText(QRect(left, top, kCellWidth, kCaption), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(bitmap.ResourceName));
  top += kCaption;
  const auto map = DecodeDib(bitmap.Data, bitmap.Size);
  if (!map) {
    painter.fillRect(left, top, kEnlarged, kEnlarged, Qt::gray);
    painter.drawText(QRect(left, top, kEnlarged, kEnlarged), Qt::AlignCenter, "not a palette bitmap");
    return;
  }
  DrawAt(painter, *map, left, top, kScale);
  painter.setPen(QColor(0, 0, 0, 60));
  for (int i = 0; i <= kPixelMapSide; ++i) {
    painter.drawLine(left + i * kScale, top, left + i * kScale, top + kEnlarged);
    painter.drawLine(left, top + i * kScale, left + kEnlarged, top + i * kScale);
  }
  // Stronger lines every fourth pixel make coordinates easy to read off.
  painter.setPen(QColor(0, 0, 0, 140));
  for (int i = 0; i <= kPixelMapSide; i += 4) {
    painter.drawLine(left + i * kScale, top, left + i * kScale, top + kEnlarged);
    painter.drawLine(left, top + i * kScale, left + kEnlarged, top + i * kScale);
  }
  const int side = left + kEnlarged + 8;
  DrawAt(painter, *map, side, top, 1);
  DrawAt(painter, *map, side, top + kPixelMapSide + 8, 2);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bmprender OUTPUT.png\n");
    return 2;
  }
  const int count = static_cast<int>(std::size(kPaletteBitmaps));
  const int rows = (count + kColumns - 1) / kColumns;
  QImage image(kMargin + kColumns * kCellWidth, kMargin + rows * kCellHeight, QImage::Format_RGB32);
  // The palette page's own face colour, so the pictures are seen as the designer shows them.
  image.fill(QColor(212, 208, 200));
  {
    QPainter painter(&image);
    for (int i = 0; i < count; ++i)
      DrawCell(painter, kPaletteBitmaps[i], kMargin + (i % kColumns) * kCellWidth,
               kMargin + (i / kColumns) * kCellHeight);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write the picture\n", argv[1]);
    return 1;
  }
  return 0;
}
