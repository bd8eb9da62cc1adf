#pragma once
// Kovrel's database-event listener: a connection and the names of the events it waits for.
#include "host/classes/TStrings.h"
#include "host/db/TSQLConnection.h"

#include <QPointer>
#include <QStringList>

class TKVREvents : public TComponent {
  Q_OBJECT
  Q_PROPERTY(TSQLConnection* SQLConnection READ SQLConnection WRITE SetSQLConnection)
  Q_PROPERTY(QStringList Events READ QEvents WRITE SetQEvents)
public:
  Q_INVOKABLE explicit TKVREvents(TComponent* owner = nullptr) : TComponent(owner) {}

  TSQLConnection* SQLConnection() const { return connection_; }
  void SetSQLConnection(TSQLConnection* connection) { connection_ = connection; }
  TStrings* Events() { return &events_; }

private:
  QStringList QEvents() const;
  void SetQEvents(const QStringList& lines);
  QPointer<TSQLConnection> connection_;
  TStringList events_;
};
