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

  // The text as lines, split at the editor's own line breaks; an empty text has no lines. Every
  // character the user did not touch comes back as the bytes SetLines was given for it.
  std::vector<std::string> Lines() const;
  // Shows the lines, one per line of the editor, whatever bytes they hold.
  void SetLines(const std::vector<std::string>& lines);

  // Runs, through the host's event dispatch, at every change of the text while it is set;
  // none means the memo has no change handler.
  std::function<void()> OnChange;

protected:
  QMimeData* createMimeDataFromSelection() const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  // Gives the line under a point Qt's own layout before Qt looks for a place in it.
  void LayOutLineAt(const QPoint& point);
  // Sets the vertical scroll range as Qt would if it counted long lines drawn by columns.
  void KeepVerticalRangeTrue();

  // Whether the text holds stand-ins for bytes the editor cannot show as they are.
  bool hasStandIns_ = false;
  // While SetLines marks the stand-ins of a text: loading it is told as one change, at the end.
  bool loading_ = false;
  QMetaObject::Connection textWatch_;
  QMetaObject::Connection rangeWatch_;
};
