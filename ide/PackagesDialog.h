#pragma once
// Help > Packages: the loaded design packages with their version facts, and the ones that failed.
#include <QDialog>

#include <string>
#include <vector>

class TPackagesDialog : public QDialog {
  Q_OBJECT
public:
  TPackagesDialog(const std::vector<std::string>& loadErrors, QWidget* parent = nullptr);
};
