/*
 * Keeps one command text and answers for the dataset's metadata SQL and source table from it. The
 * plain accessors and the CommandText property work on the same string, so a change through either
 * shows in both.
 */
#pragma once
// Kovrel's general dataset: the rows of one SQL command.
#include "host/db/TDataSet.h"

class TKVRDataSet : public TDataSet {
  Q_OBJECT
  Q_PROPERTY(QString CommandText READ QCommandText WRITE SetQCommandText)
public:
  Q_INVOKABLE explicit TKVRDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}

  std::string CommandText() const { return commandText_; }
  void SetCommandText(const std::string& text) { commandText_ = text; }

  std::string MetadataSQL() const override { return commandText_; }
  std::string SourceTableName() const override;

private:
  QString QCommandText() const { return QString::fromStdString(commandText_); }
  void SetQCommandText(const QString& v) { commandText_ = v.toStdString(); }
  std::string commandText_;
};
