/*
 * Shows the loaded packages and the load errors in a tree, built wholly in the constructor. Each
 * package gets a top row with its details beneath, and each error a row of its own after them. The
 * values are copied in as text, so the tree doesn't follow later changes in the loader. Sizing
 * comes last because it measures the filled tree.
 */
#include "ide/PackagesDialog.h"

#include "host/packages/PackageLoader.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The separator goes before an item once the result holds text: "a" and "b" give "a, b", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string result;
  for (const std::string& item : items) result += (result.empty() ? "" : ", ") + item;
  return result;
}

}  // namespace

TPackagesDialog::TPackagesDialog(const std::vector<std::string>& loadErrors, QWidget* parent) : QDialog(parent) {
  setObjectName("packagesDialog");
  setWindowTitle(tr("Packages"));
  auto* layout = new QVBoxLayout(this);
  auto* tree = new QTreeWidget(this);
  tree->setObjectName("packagesTree");
  tree->setHeaderLabels({tr("Package"), tr("Description"), tr("Version")});
  for (const auto& package : TPackageLoader::Instance().Packages()) {
    const TPackageVersion& v = package->Version();
    auto* top = new QTreeWidgetItem(tree, {QFileInfo(QString::fromStdString(package->FileName())).fileName(),
                                           QString::fromStdString(package->Description()),
                                           QString::fromStdString(v.FileVersionText)});
    // The new row belongs to `top`, and `top` to the tree, so neither is deleted here.
    auto detail = [top](const QString& what, const std::string& value) {
      new QTreeWidgetItem(top, {what, QString::fromStdString(value)});
    };
    detail(tr("File"), package->FileName());
    detail(tr("Product"), v.ProductName + " " + v.ProductVersionText);
    detail(tr("File description"), v.FileDescription);
    detail(tr("Company"), v.CompanyName);
    detail(tr("Copyright"), v.LegalCopyright);
    detail(tr("Requires"), Joined(package->Requires()));
    detail(tr("Units"), Joined(package->Units()));
    std::vector<std::string> classes;
    for (TComponentClass cls : package->RegisteredClasses()) classes.push_back(cls->className());
    detail(tr("Components"), Joined(classes));
  }
  for (const std::string& error : loadErrors) {
    auto* item = new QTreeWidgetItem(tree, {tr("(not loaded)"), QString::fromStdString(error)});
    item->setForeground(1, Qt::darkRed);
  }
  // Unfolds the packages so their details show at once. This precedes the measuring below, as a
  // tree sizes its columns by unfolded rows only.
  tree->expandToDepth(0);
  // Every value whole: the columns are as wide as what they hold, and where the dialog is too
  // narrow for that the tree scrolls instead of cutting values short with an ellipsis.
  QHeaderView* header = tree->header();
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so the box emits rejected for it.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(tree);
  layout->addWidget(buttons);

  // Wide enough to need no scrolling, as far as the screen allows.
  int columns = 0;
  for (int column = 0; column < tree->columnCount(); ++column) {
    tree->resizeColumnToContents(column);
    columns += tree->columnWidth(column);
  }
  const QMargins margins = layout->contentsMargins();
  // Leaves room for a vertical scroll bar, which would otherwise take its width from the columns.
  const int wanted = columns + 2 * tree->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                     margins.left() + margins.right();
  const QRect screenArea = screen()->availableGeometry();
  // On a screen 1920 wide the limit is 1728: 1500 wanted stays 1500, and 500 becomes 720. The
  // inner max keeps the upper bound from falling below 720 on a small screen, which std::clamp
  // doesn't allow.
  resize(std::clamp(wanted, 720, std::max(720, screenArea.width() * 9 / 10)), 360);
}
