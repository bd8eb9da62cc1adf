#pragma once
// A framed group whose frame's top line runs at half the caption's height, with the caption
// standing on the line, as the layouts of the package's forms assume.
#include <QGroupBox>

class TGroupBox : public QGroupBox {
  Q_OBJECT

public:
  explicit TGroupBox(QWidget* parent = nullptr);
  explicit TGroupBox(const QString& title, QWidget* parent = nullptr);

  // Where the frame's top line runs, from the box's top edge, and where the caption stands.
  int FrameTop() const;
  QRect CaptionRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  int StyleFrameLineOffset() const;

  // How far below the top of the rectangle it is given the style draws a frame's top line;
  // -1 until measured for the current style and font.
  mutable int styleFrameLineOffset_ = -1;
};
