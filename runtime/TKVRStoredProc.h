/*
 * Stores a procedure name, reached through plain accessors or the StoredProcName property, which
 * converts to and from QString. It overrides neither MetadataSQL nor SourceTableName, so the base
 * class answers for both.
 */
#pragma once
// Kovrel's stored procedure: a dataset over what a procedure returns.
#include "host/db/TDataSet.h"

class TKVRStoredProc : public TDataSet {
  Q_OBJECT
  Q_PROPERTY(QString StoredProcName READ QStoredProcName WRITE SetQStoredProcName)
public:
  Q_INVOKABLE explicit TKVRStoredProc(TComponent* owner = nullptr) : TDataSet(owner) {}

  std::string StoredProcName() const { return procName_; }
  void SetStoredProcName(const std::string& name) { procName_ = name; }

private:
  QString QStoredProcName() const { return QString::fromStdString(procName_); }
  void SetQStoredProcName(const QString& v) { procName_ = v.toStdString(); }
  std::string procName_;
};
