#include "host/controls/TMemo.h"

#include "host/classes/EventDispatch.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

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

// Whether every character of a long line takes one column: no tab, no soft hyphen, nothing
// beyond Latin-1 (wide and combining characters, other scripts and fallback fonts have other
// widths). Kept with the line and asked again only when the line has changed.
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
      // A soft hyphen takes no column unless a line breaks at it.
      check->oneColumnEach_ = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0x20 && c.unicode() < 0x7f) ||
               (c.unicode() >= 0xa0 && c.unicode() <= 0xff && c.unicode() != 0xad);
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

  // A long line of one-column characters that Qt has not laid out and that the cursor is not in;
  // a memo that wraps its lines leaves them all to Qt.
  bool DrawnByColumns(const QTextBlock& block) const {
    return block.length() > kLongLine && block.layout()->lineCount() == 0 && edit_->textCursor().block() != block &&
           edit_->lineWrapMode() == QPlainTextEdit::NoWrap && Metrics().fixedPitch &&
           TColumnsCheck::OneColumnEach(block);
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
    // As Qt's own: the last line also takes the margin under the text.
    const qreal below = block.next().isValid() ? 0 : document()->documentMargin();
    return QRectF(0, 0, LineWidth(block), Metrics().height + below);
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

// The memo holds the host's bytes exactly. What Qt's editor cannot hold inside a line (a CR or
// LF, a paragraph or frame separator, a byte that is not UTF-8) is shown by a stand-in
// character whose format keeps the original bytes, and goes back as those bytes.
constexpr int kOriginalBytes = QTextFormat::UserProperty + 1;

QChar StandInFor(const QByteArray& bytes) {
  if (bytes == "\r") return QChar(0x240d);  // the symbol for carriage return
  if (bytes == "\n") return QChar(0x240a);  // the symbol for line feed
  return QChar::ReplacementCharacter;
}

struct TEditorText {
  QString text;
  std::vector<std::pair<int, QByteArray>> standIns;  // position in text, original bytes
};

// The length of the well-formed UTF-8 sequence at p, or 0.
int SequenceLength(const unsigned char* p, const unsigned char* end) {
  const auto follows = [&](int i, unsigned char low, unsigned char high) {
    return p + i < end && p[i] >= low && p[i] <= high;
  };
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return follows(1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    return follows(1, low, high) && follows(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    return follows(1, low, high) && follows(2, 0x80, 0xbf) && follows(3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

// Whether Qt's editor would take this character of a line for a line or block break.
bool BreaksALine(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

// The lines joined by the editor's line break. Decoded here and not by Qt, which turns a byte
// that is not UTF-8 into U+FFFD and drops a leading byte order mark.
TEditorText ToEditorText(const std::vector<std::string>& lines) {
  TEditorText result;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  // No line takes more UTF-16 units than it has bytes.
  std::u16string text(size, u'\0');
  char16_t* out = text.data();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) *out++ = u'\n';
    const auto* p = reinterpret_cast<const unsigned char*>(lines[i].data());
    const auto* end = p + lines[i].size();
    while (p < end) {
      if (*p >= 0x20 && *p < 0x80) {
        *out++ = *p++;
        continue;
      }
      const int length = SequenceLength(p, end);
      char32_t c = 0;
      if (length == 1) c = p[0];
      if (length == 2) c = (p[0] & 0x1fu) << 6 | (p[1] & 0x3fu);
      if (length == 3) c = (p[0] & 0x0fu) << 12 | (p[1] & 0x3fu) << 6 | (p[2] & 0x3fu);
      if (length == 4) c = (p[0] & 0x07u) << 18 | (p[1] & 0x3fu) << 12 | (p[2] & 0x3fu) << 6 | (p[3] & 0x3fu);
      if (length == 0 || BreaksALine(c)) {
        const QByteArray original(reinterpret_cast<const char*>(p), length == 0 ? 1 : length);
        result.standIns.emplace_back(static_cast<int>(out - text.data()), original);
        *out++ = StandInFor(original).unicode();
        p += original.size();
        continue;
      }
      if (c >= 0x10000) {
        *out++ = static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
      } else {
        *out++ = static_cast<char16_t>(c);
      }
      p += length;
    }
  }
  // Taken as it is: QString::fromUtf16 would drop a byte order mark at the start too.
  result.text = QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(out - text.data()));
  return result;
}

// One line of the editor back in the host's bytes, stand-ins as the bytes they stand for.
std::string LineOf(const QTextBlock& block) {
  std::string line;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const QString text = fragment.text();
    const QVariant original = fragment.charFormat().property(kOriginalBytes);
    if (!original.isValid()) {
      line += text.toStdString();
      continue;
    }
    // Text typed next to a stand-in takes its format too; only the stand-in itself goes back.
    const QByteArray bytes = original.toByteArray();
    const QChar standIn = StandInFor(bytes);
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != standIn) continue;
      line += QStringView(text).mid(from, i - from).toUtf8().toStdString();
      if (i < text.size()) line.append(bytes.constData(), static_cast<size_t>(bytes.size()));
      from = i + 1;
    }
  }
  return line;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  auto* document = new QTextDocument(this);
  auto* layout = new TMemoLayout(document, this);
  document->setDocumentLayout(layout);
  setDocument(document);
  // Made after Qt's own, so it runs after Qt has set the scroll bars from the new size.
  rangeWatch_ = connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { KeepVerticalRangeTrue(); });
  textWatch_ = connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!OnChange || loading_) return;
    // A copy, so a handler that detaches itself does not pull the ground from under its call.
    std::function<void()> handler = OnChange;
    DispatchEvent(handler);
  });
}

TMemo::~TMemo() {
  disconnect(textWatch_);
  disconnect(rangeWatch_);
}

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  if (document()->isEmpty()) return lines;
  if (hasStandIns_) {
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
      lines.push_back(LineOf(block));
    return lines;
  }
  // The raw text: the plain text Qt offers turns a no-break space into a space and splits a
  // line at U+2028.
  const QString text = document()->toRawText();
  for (QStringView line : QStringView(text).split(QChar::ParagraphSeparator)) lines.push_back(line.toUtf8().toStdString());
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  // All lines converted in one pass: a line at a time costs a call into the editor each.
  const TEditorText text = ToEditorText(lines);
  hasStandIns_ = !text.standIns.empty();
  if (!hasStandIns_) {
    setPlainText(text.text);
  } else {
    QTextDocument* document = this->document();
    // The stand-ins are marked as part of loading the text: no change of their own, and nothing
    // to undo.
    const bool marking = std::exchange(loading_, true);
    setPlainText(text.text);
    const bool undo = document->isUndoRedoEnabled();
    const bool modified = document->isModified();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const auto& [position, bytes] : text.standIns) {
      cursor.setPosition(position);
      cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setProperty(kOriginalBytes, bytes);
      cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    document->setModified(modified);
    loading_ = marking;
    emit textChanged();
  }
  KeepVerticalRangeTrue();
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  // What the editor holds, not Qt's plain text of it: a no-break space or U+2028 copied and
  // pasted back stays what it was.
  auto* data = new QMimeData;
  QString text = textCursor().selection().toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  data->setText(text);
  return data;
}

void TMemo::KeepVerticalRangeTrue() {
  // Qt counts the lines that fit under the last one by its own layouts of them; a long line
  // drawn by columns has none and would not count, so the text could be scrolled off the top
  // into blank space. Counted here as Qt counts, with such a line as the one line it is.
  if (centerOnScroll() || !isVisible()) return;
  const TMemoLayout* layout = LayoutOf(this);
  const qreal visible = viewport()->rect().height() - document()->documentMargin() - 1;
  qreal y = 0;
  int fromBottom = 0;
  bool byColumns = false;
  for (QTextBlock block = document()->lastBlock(); block.isValid(); block = block.previous()) {
    if (!block.isVisible()) continue;
    y += layout->blockBoundingRect(block).height();
    const QTextLayout* lines = block.layout();
    const int count = lines->lineCount();
    byColumns = byColumns || count == 0;
    if (y > visible) {
      // Only the lines wholly under the top of the view count.
      int line = 0;
      while (line < count && lines->lineAt(line).naturalTextRect().top() < y - visible) ++line;
      if (line < count) fromBottom += count - line;
      break;
    }
    fromBottom += std::max(count, 1);
  }
  if (!byColumns) return;
  QScrollBar* bar = verticalScrollBar();
  const int maximum = std::max(0, document()->lineCount() - fromBottom);
  if (bar->maximum() != maximum) bar->setRange(0, maximum);
  if (bar->pageStep() != fromBottom) bar->setPageStep(fromBottom);
}

void TMemo::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  KeepVerticalRangeTrue();
}

void TMemo::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  KeepVerticalRangeTrue();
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
                            (selectionEnd - selectionStart) * metrics.advance, metrics.height);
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
