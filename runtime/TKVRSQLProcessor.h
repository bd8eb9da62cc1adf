#pragma once
// Kovrel's script runner: a connection and the script it runs.
#include "host/classes/TStrings.h"
#include "host/db/TSQLConnection.h"

#include <QStringList>

class TKVRSQLProcessor : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TSQLConnection* SQLConnection READ SQLConnection WRITE SetSQLConnection)
  Q_PROPERTY(QStringList Script READ QScript WRITE SetQScript)
public:
  Q_INVOKABLE explicit TKVRSQLProcessor(TComponent* owner = nullptr) : TComponent(owner) {}

  // None as soon as the connection starts going.
  TSQLConnection* SQLConnection() const { return connection_.Get(); }
  void SetSQLConnection(TSQLConnection* connection) { connection_.Set(connection); }
  TStrings* Script() { return &script_; }

private:
  QStringList QScript() const;
  void SetQScript(const QStringList& lines);
  TComponentRef<TSQLConnection> connection_{this};
  TStringList script_;
};
