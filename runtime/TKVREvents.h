#pragma once
// Kovrel's database-event listener: a connection and the names of the events it waits for.
#include "host/classes/TStrings.h"
#include "host/db/TSQLConnection.h"

#include <QStringList>

class TKVREvents : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TSQLConnection* SQLConnection READ SQLConnection WRITE SetSQLConnection)
  Q_PROPERTY(QStringList Events READ QEvents WRITE SetQEvents)
public:
  Q_INVOKABLE explicit TKVREvents(TComponent* owner = nullptr) : TComponent(owner) {}

  // None as soon as the connection starts going.
  TSQLConnection* SQLConnection() const { return connection_.Get(); }
  void SetSQLConnection(TSQLConnection* connection) { connection_.Set(connection); }
  TStrings* Events() { return &events_; }

private:
  QStringList QEvents() const;
  void SetQEvents(const QStringList& lines);
  TComponentRef<TSQLConnection> connection_{this};
  TStringList events_;
};
