#pragma once
// A multi-line text editor whose change handler is attached and detached at run time.
#include <QPlainTextEdit>

#include <functional>
#include <string>
#include <vector>

class TMemo : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  // The text as lines, split at the editor's own line breaks; an empty text has no lines.
  std::vector<std::string> Lines() const;
  // Shows the lines, one per line of the editor.
  void SetLines(const std::vector<std::string>& lines);

  // Runs, through the host's event dispatch, at every change of the text while it is set;
  // none means the memo has no change handler.
  std::function<void()> OnChange;

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  // Gives the line under a point Qt's own layout before Qt looks for a place in it.
  void LayOutLineAt(const QPoint& point);

  QMetaObject::Connection textWatch_;
};
