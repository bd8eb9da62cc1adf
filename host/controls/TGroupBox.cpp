#include "host/controls/TGroupBox.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

#include <cmath>

namespace {
QStyleOptionFrame FrameOption(const QGroupBox& box, const QRect& rect) {
  QStyleOptionFrame frame;
  frame.initFrom(&box);
  frame.rect = rect;
  frame.features = box.isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
  frame.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &box);
  frame.midLineWidth = 0;
  return frame;
}
}  // namespace

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

int TGroupBox::FrameTop() const { return title().isEmpty() ? 0 : fontMetrics().height() / 2; }

QRect TGroupBox::CaptionRect() const {
  if (title().isEmpty()) return {};
  const QFontMetrics metrics = fontMetrics();
  // 8 pixels in from the edge at the text height of 13 pixels the layouts are made for.
  const int inset = static_cast<int>(std::lround(metrics.height() * 8.0 / 13));
  const int width = std::min(metrics.size(Qt::TextShowMnemonic, title()).width(), std::max(0, this->width() - 2 * inset));
  int left = inset;
  if (alignment() & Qt::AlignHCenter) left = (this->width() - width) / 2;
  if (alignment() & Qt::AlignRight) left = this->width() - inset - width;
  return QRect(left, 0, width, metrics.height());
}

int TGroupBox::StyleFrameLineOffset() const {
  if (styleFrameLineOffset_ >= 0) return styleFrameLineOffset_;
  // Styles differ in where they put the frame inside the rectangle they are given (some keep
  // room above it for a caption of their own), and none says so; so draw one and look.
  const int height = std::max(this->height(), 4 * fontMetrics().height());
  QImage probe(32, height, QImage::Format_ARGB32_Premultiplied);
  probe.fill(Qt::transparent);
  {
    QPainter painter(&probe);
    const QStyleOptionFrame frame = FrameOption(*this, probe.rect());
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
  }
  styleFrameLineOffset_ = 0;
  for (int y = 0; y < probe.height(); ++y) {
    if (qAlpha(probe.pixel(probe.width() / 2, y)) != 0) {
      styleFrameLineOffset_ = y;
      break;
    }
  }
  return styleFrameLineOffset_;
}

void TGroupBox::paintEvent(QPaintEvent* event) {
  // A check box in the caption is the style's own business; the package's forms have none.
  if (isCheckable()) {
    QGroupBox::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect caption = CaptionRect();
  const int shift = FrameTop() - StyleFrameLineOffset();
  const QStyleOptionFrame frame = FrameOption(*this, rect().adjusted(0, shift, 0, 0));
  painter.save();
  // The line stops either side of the caption, whose leading and trailing blanks keep it clear.
  painter.setClipRegion(QRegion(rect()) - QRegion(caption));
  style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
  painter.restore();
  if (caption.isEmpty()) return;
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  flags |= style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
  if (option.textColor.isValid()) {
    painter.setPen(option.textColor);
    style()->drawItemText(&painter, caption, flags, option.palette, isEnabled(), title(), QPalette::NoRole);
  } else {
    style()->drawItemText(&painter, caption, flags, option.palette, isEnabled(), title(), QPalette::WindowText);
  }
}

void TGroupBox::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) styleFrameLineOffset_ = -1;
}
