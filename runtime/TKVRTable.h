/*
 * Holds one table name, set from code or through the Qt property, and answers the base dataset's
 * question about its source table with it.
 */
#pragma once
// Kovrel's table: a dataset over all rows of one table.
#include "host/db/TDataSet.h"

class TKVRTable : public TDataSet {
  Q_OBJECT
  Q_PROPERTY(QString TableName READ QTableName WRITE SetQTableName)
public:
  Q_INVOKABLE explicit TKVRTable(TComponent* owner = nullptr) : TDataSet(owner) {}

  std::string TableName() const { return tableName_; }
  // Stores the name as given, empty included, and does nothing else.
  void SetTableName(const std::string& name) { tableName_ = name; }

  std::string MetadataSQL() const override;
  std::string SourceTableName() const override { return tableName_; }
  bool ReadsWholeTable() const override { return true; }

private:
  QString QTableName() const { return QString::fromStdString(tableName_); }
  void SetQTableName(const QString& v) { tableName_ = v.toStdString(); }
  // Held as UTF-8, which both QString conversions assume; empty until set.
  std::string tableName_;
};
