#pragma once
// Kovrel's update-SQL component: the four statements that write a dataset's changes back.
#include "host/classes/TComponent.h"
#include "host/classes/TStrings.h"
#include "host/db/StatementCheck.h"
#include "host/db/TDataSet.h"

#include <QStringList>

// The statement kinds as GetSQLIndex counts them.
enum TUpdateKind : int { ukModify = 0, ukInsert = 1, ukDelete = 2, ukRefresh = 3 };
inline constexpr int kUpdateKindCount = 4;

// The statement check orders the kinds its own way (its findings come in that order).
constexpr TUpdateKind UpdateKindOf(TStatementKind kind) {
  switch (kind) {
    case TStatementKind::Insert: return ukInsert;
    case TStatementKind::Modify: return ukModify;
    case TStatementKind::Delete: return ukDelete;
    case TStatementKind::Refresh: return ukRefresh;
  }
  return ukModify;
}

class TKVRUpdateSQL : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
  Q_PROPERTY(QStringList ModifySQL READ QModifySQL WRITE SetQModifySQL)
  Q_PROPERTY(QStringList InsertSQL READ QInsertSQL WRITE SetQInsertSQL)
  Q_PROPERTY(QStringList DeleteSQL READ QDeleteSQL WRITE SetQDeleteSQL)
  Q_PROPERTY(QStringList RefreshSQL READ QRefreshSQL WRITE SetQRefreshSQL)

public:
  Q_INVOKABLE explicit TKVRUpdateSQL(TComponent* owner = nullptr) : TComponent(owner) {}

  // The dataset it writes back for; none once that dataset is destroyed.
  TDataSet* DataSet() const { return dataSet_.Get(); }
  void SetDataSet(TDataSet* dataSet) { dataSet_.Set(dataSet); }

  TStrings* ModifySQL() { return &sql_[ukModify]; }
  TStrings* InsertSQL() { return &sql_[ukInsert]; }
  TStrings* DeleteSQL() { return &sql_[ukDelete]; }
  TStrings* RefreshSQL() { return &sql_[ukRefresh]; }
  // The statement list of a kind (a TUpdateKind); anything else is an EComponentError.
  TStrings* GetSQLIndex(int kind);

private:
  QStringList Lines(int kind) const;
  void SetLines(int kind, const QStringList& lines);
  QStringList QModifySQL() const { return Lines(ukModify); }
  void SetQModifySQL(const QStringList& v) { SetLines(ukModify, v); }
  QStringList QInsertSQL() const { return Lines(ukInsert); }
  void SetQInsertSQL(const QStringList& v) { SetLines(ukInsert, v); }
  QStringList QDeleteSQL() const { return Lines(ukDelete); }
  void SetQDeleteSQL(const QStringList& v) { SetLines(ukDelete, v); }
  QStringList QRefreshSQL() const { return Lines(ukRefresh); }
  void SetQRefreshSQL(const QStringList& v) { SetLines(ukRefresh, v); }

  // Dropped as soon as the dataset starts going, before it is half gone, whoever owns it.
  TComponentRef<TDataSet> dataSet_{this};
  TStringList sql_[kUpdateKindCount];
};
