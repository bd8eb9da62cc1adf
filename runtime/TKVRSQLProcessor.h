#pragma once
// Kovrel's script runner: a connection and the script it runs.
#include "host/classes/TStrings.h"
#include "host/db/TSQLConnection.h"

#include <QPointer>
#include <QStringList>

class TKVRSQLProcessor : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TSQLConnection* SQLConnection READ SQLConnection WRITE SetSQLConnection)
  Q_PROPERTY(QStringList Script READ QScript WRITE SetQScript)
public:
  Q_INVOKABLE explicit TKVRSQLProcessor(TComponent* owner = nullptr) : TComponent(owner) {}

  TSQLConnection* SQLConnection() const { return connection_; }
  void SetSQLConnection(TSQLConnection* connection) { connection_ = connection; }
  TStrings* Script() { return &script_; }

private:
  QStringList QScript() const;
  void SetQScript(const QStringList& lines);
  QPointer<TSQLConnection> connection_;
  TStringList script_;
};
