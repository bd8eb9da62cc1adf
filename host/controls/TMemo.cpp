#include "host/controls/TMemo.h"

#include "host/classes/EventDispatch.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Qt lays a line out whole, shaping every character of it, also when only its first columns
// are on screen; a generated INSERT of 100,000 fields is one line of more than a megabyte.
// Lines longer than this are drawn from their visible columns instead, until the cursor or
// the mouse comes into them.
constexpr int kLongLine = 4096;

// Lines without Qt's layout are measured in columns of the memo's fixed-pitch font.
struct TLineMetrics {
  qreal height = 0;
  qreal baseline = 0;
  qreal advance = 0;
  bool fixedPitch = false;
};

// Whether every character of a long line takes one column: no tab, nothing beyond Latin-1 (wide
// and combining characters, other scripts and fallback fonts have other widths). Kept with the
// line and asked again only when the line has changed.
class TColumnsCheck : public QTextBlockUserData {
public:
  static bool OneColumnEach(const QTextBlock& block) {
    auto* check = static_cast<TColumnsCheck*>(block.userData());
    if (!check || check->revision_ != block.revision()) {
      if (!check) {
        check = new TColumnsCheck;
        QTextBlock(block).setUserData(check);
      }
      const QString text = block.text();
      check->oneColumnEach_ = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0x20 && c.unicode() < 0x7f) || (c.unicode() >= 0xa0 && c.unicode() <= 0xff);
      });
      check->revision_ = block.revision();
    }
    return check->oneColumnEach_;
  }

private:
  int revision_ = 0;
  bool oneColumnEach_ = false;
};

class TMemoLayout : public QPlainTextDocumentLayout {
public:
  TMemoLayout(QTextDocument* document, const QPlainTextEdit* edit) : QPlainTextDocumentLayout(document), edit_(edit) {}

  // A long line of one-column characters that Qt has not laid out and that the cursor is not in.
  bool DrawnByColumns(const QTextBlock& block) const {
    return block.length() > kLongLine && block.layout()->lineCount() == 0 && edit_->textCursor().block() != block &&
           Metrics().fixedPitch && TColumnsCheck::OneColumnEach(block);
  }

  const TLineMetrics& Metrics() const {
    const QFont font = document()->defaultFont();
    if (!metricsValid_ || font != metricsFont_) {
      // Measured as Qt measures a line of the editor, so the rows line up with its own.
      QTextLayout sample(QString(16, QLatin1Char('M')), font);
      QTextOption option;
      option.setWrapMode(QTextOption::NoWrap);
      sample.setTextOption(option);
      sample.beginLayout();
      QTextLine line = sample.createLine();
      line.setLeadingIncluded(true);
      line.setLineWidth(1e6);
      sample.endLayout();
      metrics_.height = line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
      metrics_.baseline = line.ascent() + std::max<qreal>(0, line.leading());
      metrics_.advance = line.naturalTextWidth() / 16;
      metrics_.fixedPitch = QFontInfo(font).fixedPitch();
      metricsFont_ = font;
      metricsValid_ = true;
    }
    return metrics_;
  }

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    if (!block.isValid() || !block.isVisible() || !DrawnByColumns(block))
      return QPlainTextDocumentLayout::blockBoundingRect(block);
    return QRectF(0, 0, LineWidth(block), Metrics().height);
  }

  QSizeF documentSize() const override {
    QSizeF size = QPlainTextDocumentLayout::documentSize();
    size.setWidth(std::max(size.width(), longestLine_));
    return size;
  }

protected:
  void documentChanged(int from, int charsRemoved, int charsAdded) override {
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    // The longest of the long lines sets the horizontal scroll range; only the changed lines
    // can have changed it, unless text was taken away.
    const bool rescanAll = charsRemoved > 0 && longestLine_ > 0;
    qreal longest = rescanAll ? 0 : longestLine_;
    QTextBlock block = rescanAll ? document()->firstBlock() : document()->findBlock(from);
    const QTextBlock last = rescanAll ? document()->lastBlock() : document()->findBlock(from + charsAdded);
    for (; block.isValid(); block = block.next()) {
      if (block.length() > kLongLine && DrawnByColumns(block)) longest = std::max(longest, LineWidth(block));
      if (block == last) break;
    }
    if (longest != longestLine_) {
      longestLine_ = longest;
      emit documentSizeChanged(documentSize());
    }
  }

private:
  qreal LineWidth(const QTextBlock& block) const {
    return (block.length() - 1) * Metrics().advance + 2 * document()->documentMargin();
  }

  const QPlainTextEdit* edit_;
  qreal longestLine_ = 0;
  mutable QFont metricsFont_;
  mutable TLineMetrics metrics_;
  mutable bool metricsValid_ = false;
};

TMemoLayout* LayoutOf(const QPlainTextEdit* edit) {
  return static_cast<TMemoLayout*>(edit->document()->documentLayout());
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  auto* document = new QTextDocument(this);
  document->setDocumentLayout(new TMemoLayout(document, this));
  setDocument(document);
  textWatch_ = connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!OnChange) return;
    // A copy, so a handler that detaches itself does not pull the ground from under its call.
    std::function<void()> handler = OnChange;
    DispatchEvent(handler);
  });
}

TMemo::~TMemo() { disconnect(textWatch_); }

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const QString text = toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  // Joined first and converted in one pass: a line at a time costs a conversion call each.
  std::string joined;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  joined.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  setPlainText(QString::fromStdString(joined));
}

void TMemo::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  // Qt has drawn every line but the long ones it has no layout for; those get their visible
  // columns, with the selection's part of them.
  const TMemoLayout* layout = LayoutOf(this);
  const TLineMetrics& metrics = layout->Metrics();
  if (metrics.advance <= 0) return;
  QPainter painter(viewport());
  painter.setFont(document()->defaultFont());
  const QRectF area = event->rect();
  const qreal margin = document()->documentMargin();
  const QTextCursor cursor = textCursor();
  const QPointF offset = contentOffset();
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF r = blockBoundingGeometry(block).translated(offset);
    if (r.top() > area.bottom()) break;
    if (!block.isVisible() || r.bottom() < area.top() || !layout->DrawnByColumns(block)) continue;
    const qreal left = r.left() + margin;
    const int length = block.length() - 1;
    const int first = std::clamp(static_cast<int>(std::floor((area.left() - left) / metrics.advance)), 0, length);
    const int end = std::clamp(static_cast<int>(std::ceil((area.right() - left) / metrics.advance)) + 1, first, length);
    if (first == end) continue;
    const QString columns = block.text().mid(first, end - first);
    const qreal baseline = r.top() + metrics.baseline;
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(left + first * metrics.advance, baseline), columns);
    const int selectionStart = std::max(cursor.selectionStart() - block.position(), first);
    const int selectionEnd = std::min(cursor.selectionEnd() - block.position(), end);
    if (cursor.hasSelection() && selectionStart < selectionEnd) {
      const QRectF selected(left + selectionStart * metrics.advance, r.top(),
                            (selectionEnd - selectionStart) * metrics.advance, r.height());
      painter.fillRect(selected, palette().brush(QPalette::Highlight));
      painter.setPen(palette().color(QPalette::HighlightedText));
      painter.drawText(QPointF(selected.left(), baseline), columns.mid(selectionStart - first, selectionEnd - selectionStart));
    }
  }
}

void TMemo::LayOutLineAt(const QPoint& point) {
  const QTextBlock block = cursorForPosition(point).block();
  if (LayoutOf(this)->DrawnByColumns(block)) LayoutOf(this)->ensureBlockLayout(block);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  // Up and Down keep the cursor's column only in a line that Qt has laid out.
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    const QTextBlock here = textCursor().block();
    for (const QTextBlock& block : {here.previous(), here.next()}) {
      if (block.isValid() && LayoutOf(this)->DrawnByColumns(block)) LayoutOf(this)->ensureBlockLayout(block);
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::mousePressEvent(QMouseEvent* event) {
  LayOutLineAt(event->position().toPoint());
  QPlainTextEdit::mousePressEvent(event);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  LayOutLineAt(event->position().toPoint());
  QPlainTextEdit::mouseDoubleClickEvent(event);
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() != Qt::NoButton) LayOutLineAt(event->position().toPoint());
  QPlainTextEdit::mouseMoveEvent(event);
}
