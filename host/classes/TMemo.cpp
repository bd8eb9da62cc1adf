/*
 * Turns the editor's text into a vector of lines and back, and passes text changes to whatever
 * handler is set at that moment.
 */
#include "host/classes/TMemo.h"

#include "host/classes/EventDispatch.h"

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  textWatch_ = connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!OnChange) return;
    // A copy, so a handler that detaches itself does not pull the ground from under its call.
    std::function<void()> handler = OnChange;
    DispatchEvent(handler);
  });
}

// OnChange is destroyed before the base class, so the base must no longer reach it.
TMemo::~TMemo() { disconnect(textWatch_); }

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const QString text = toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  QString text;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  text.reserve(static_cast<qsizetype>(size));
  for (size_t i = 0; i < lines.size(); ++i) {
    // Breaks go only between lines: "a" and "b" give "a\nb", without a trailing empty line.
    if (i > 0) text += QLatin1Char('\n');
    text += QString::fromStdString(lines[i]);
  }
  setPlainText(text);
}
