#pragma once
// Kovrel's update-SQL component: the four statements that write a dataset's changes back.
#include "host/classes/TComponent.h"
#include "host/classes/TStrings.h"
#include "host/db/TDataSet.h"

#include <QStringList>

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

  TStrings* ModifySQL() { return &sql_[0]; }
  TStrings* InsertSQL() { return &sql_[1]; }
  TStrings* DeleteSQL() { return &sql_[2]; }
  TStrings* RefreshSQL() { return &sql_[3]; }
  // The statement list of a kind: 0 modify, 1 insert, 2 delete, 3 refresh; anything else is an
  // EComponentError.
  TStrings* GetSQLIndex(int kind);

private:
  QStringList Lines(int kind) const;
  void SetLines(int kind, const QStringList& lines);
  QStringList QModifySQL() const { return Lines(0); }
  void SetQModifySQL(const QStringList& v) { SetLines(0, v); }
  QStringList QInsertSQL() const { return Lines(1); }
  void SetQInsertSQL(const QStringList& v) { SetLines(1, v); }
  QStringList QDeleteSQL() const { return Lines(2); }
  void SetQDeleteSQL(const QStringList& v) { SetLines(2, v); }
  QStringList QRefreshSQL() const { return Lines(3); }
  void SetQRefreshSQL(const QStringList& v) { SetLines(3, v); }

  // Dropped as soon as the dataset starts going, before it is half gone, whoever owns it.
  TComponentRef<TDataSet> dataSet_{this};
  TStringList sql_[4];
};
