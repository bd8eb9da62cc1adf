/*
 * Keeps the query as a list of lines that callers edit in place through SQL(). Metadata SQL and
 * table name are read from those lines, so edits need no further call.
 */
#pragma once
// Kovrel's query: a dataset over the SELECT in its SQL lines.
#include "host/classes/TStrings.h"
#include "host/db/TDataSet.h"

#include <QStringList>

class TKVRQuery : public TDataSet {
  Q_OBJECT
  Q_PROPERTY(QStringList SQL READ QSQL WRITE SetQSQL)
public:
  Q_INVOKABLE explicit TKVRQuery(TComponent* owner = nullptr) : TDataSet(owner) {}

  TStrings* SQL() { return &sql_; }
  const TStrings* SQL() const { return &sql_; }

  std::string MetadataSQL() const override;
  std::string SourceTableName() const override;

private:
  QStringList QSQL() const;
  void SetQSQL(const QStringList& lines);
  TStringList sql_;
};
