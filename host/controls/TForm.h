#pragma once
// Forms shown modally: modal results, the active control, centring, anchored controls, and
// event bindings that are cut before the controls go.
#include "host/classes/EventDispatch.h"

#include <QDialog>

#include <functional>
#include <vector>

class QAbstractButton;

// The modal results the package relies on: OK ends with 1, Cancel (and Escape, and the close box)
// with 2.
enum TModalResult { mrNone = 0, mrOK = 1, mrCancel = 2 };

class TForm : public QDialog {
  Q_OBJECT

public:
  explicit TForm(QWidget* owner = nullptr);
  ~TForm() override;

  // Shows the form modally, centred on the desktop (its frame, title bar included, once the
  // platform knows it) with the focus on the active control, and
  // returns how it was closed. A push button with a "ModalResult" property (as the form
  // description stores it) ends the display with that result.
  int ShowModal();

  // The control that takes the focus when the form is shown; the form description may name it
  // in the form's "ActiveControl" property instead.
  void SetActiveControl(QWidget* control) { activeControl_ = control; }
  QWidget* ActiveControl() const;

  // Connects a control's signal to a handler through the host's event dispatch. The binding is
  // cut when the form goes, before its controls are destroyed, so a signal raised while they
  // are torn down never reaches a half-destroyed form.
  template <typename Sender, typename Signal>
  void Bind(Sender* sender, Signal signal, std::function<void()> handler) {
    bindings_.push_back(BindEvent(sender, signal, this, std::move(handler)));
  }

  // Escape and the close box count as Cancel.
  void reject() override;

  // The layout is made for the "PixelsPerInch" and "TextHeight" properties that the form
  // description stores (96 and the form font's text height there). Where the screen's logical
  // density differs, every designed control (and the form) is scaled by the form font's text
  // height here over the stored one before the form is first shown. Qt's own device-independent
  // pixels already scale everything together, so this only acts when they are turned off.
  void ScaleToScreen();

  // When the form is first shown, labels take the size of their captions.
  // A control with an "Anchors" property (such as "akLeft,akTop,akRight", as the form
  // description stores it) keeps its distance to those edges of its parent when the parent
  // changes size; the distances are those of the first layout, when the form is first shown.
  // A control without one stays where it is.
  struct TAnchors {
    bool Left = true, Top = true, Right = false, Bottom = false;
  };
  static TAnchors ParseAnchors(const QString& text);

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TAnchored {
    QWidget* Control;
    TAnchors Anchors;
    int RightDistance, BottomDistance;
  };
  void ConnectModalResults();
  void CentreOnDesktop();
  void TakeAnchors();
  void ApplyAnchors(QWidget* parent);

  QWidget* activeControl_ = nullptr;
  bool modalResultsConnected_ = false;
  bool anchorsTaken_ = false;
  bool scaled_ = false;
  // Centred on the desktop before the window's frame was known.
  bool centrePending_ = false;
  std::vector<TAnchored> anchored_;
  std::vector<QMetaObject::Connection> bindings_;
};
