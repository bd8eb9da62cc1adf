#include "host/db/ConnectionParams.h"

#include "host/db/EDatabaseError.h"
#include "text/TextUtil.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

namespace {
using TEngine = TSQLConnection::TEngine;

EDatabaseError Refused(const std::string& connectionName, const std::string& why) {
  return EDatabaseError("The Params of connection " + connectionName + " are refused: " + why);
}

EDatabaseError PasswordRefused(const std::string& connectionName) {
  return EDatabaseError("A password in Params on connection " + connectionName +
                        " is refused: it would be saved with the module. Use the driver's password file or "
                        "option file, or the login prompt");
}

int Seconds(const std::string& key, const std::string& value, const std::string& connectionName) {
  int seconds = 0;
  bool digits = !value.empty() && value.size() <= 4;
  for (char c : value) {
    // Nothing more is added up once the value is refused, so no run of digits can overflow.
    if (!digits) break;
    if (c < '0' || c > '9') digits = false;
    else seconds = seconds * 10 + (c - '0');
  }
  if (!digits || seconds < 1 || seconds > 3600)
    throw Refused(connectionName, key + " takes a whole number of seconds from 1 to 3600, not \"" + value + "\"");
  return seconds;
}

// Takes one of our limit keys out of a Params piece; false when the piece is not one.
bool TakeTimeout(const std::string& key, const std::string& value, TConnectionSettings& s,
                 const std::string& connectionName) {
  if (key == kConnectTimeoutKey) s.timeouts.connect = Seconds(key, value, connectionName);
  else if (key == kStatementTimeoutKey) s.timeouts.statement = Seconds(key, value, connectionName);
  else if (key == kLockTimeoutKey) s.timeouts.lock = Seconds(key, value, connectionName);
  else return false;
  return true;
}

// libpq's own reading of what Qt hands it: Qt joins the options with ';' and then turns every
// ';' into a blank, also inside quotes. Null when libpq cannot read them.
std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> ParseAsLibpq(const QStringList& options,
                                                                            std::string* why) {
  QString joined = options.join(';');
  joined.replace(';', ' ');
  const QByteArray text = joined.toLocal8Bit();
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> parsed(PQconninfoParse(text.constData(), &error),
                                                                       PQconninfoFree);
  if (!parsed && why) *why = error ? Simplified(error) : std::string("libpq cannot read them");
  PQfreemem(error);
  return parsed;
}

bool HoldsPassword(const PQconninfoOption* options) {
  for (const PQconninfoOption* o = options; o && o->keyword; ++o)
    if (o->val && std::string(o->keyword) == "password") return true;
  return false;
}

// libpq's own reading of what Qt makes of the options: Qt joins them with ';' and then turns
// every ';' into a blank, also inside quotes, before it appends them to the connection string.
void CheckWithLibpq(const QStringList& options, TConnectionSettings& s, const std::string& connectionName) {
  if (options.isEmpty()) return;
  std::string why;
  const auto parsed = ParseAsLibpq(options, &why);
  if (!parsed) throw Refused(connectionName, why);
  if (HoldsPassword(parsed.get())) throw PasswordRefused(connectionName);
  for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o)
    if (o->val && std::string(o->keyword) == "connect_timeout") s.connectTimeoutGiven = true;
}
}  // namespace

TConnectionSettings ReadConnectionParams(TEngine engine, const std::vector<std::string>& params,
                                         const std::string& connectionName) {
  TConnectionSettings s;
  for (const std::string& line : params) {
    // Qt's drivers split their options at ';' before anything else.
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t stop = std::min(line.find(';', start), line.size());
      const std::string piece = Trim(line.substr(start, stop - start));
      start = stop + 1;
      if (piece.empty()) continue;
      const std::size_t eq = piece.find('=');
      const std::string key = Upper(Trim(piece.substr(0, eq)));
      const std::string value = eq == std::string::npos ? std::string() : Trim(piece.substr(eq + 1));
      if (TakeTimeout(key, value, s, connectionName)) continue;
      if (key == "PASSWORD") throw PasswordRefused(connectionName);
      if (engine == TEngine::MariaDB && key == "MYSQL_READ_DEFAULT_FILE") {
        s.optionFile = value;
      } else if (engine == TEngine::MariaDB && key == "MYSQL_READ_DEFAULT_GROUP") {
        s.optionGroup = value;
      } else {
        if ((engine == TEngine::MariaDB && key == "MYSQL_OPT_CONNECT_TIMEOUT") ||
            (engine == TEngine::SQLite && key == "QSQLITE_BUSY_TIMEOUT"))
          s.connectTimeoutGiven = true;
        s.driverOptions << QString::fromStdString(piece);
      }
    }
  }
  if (engine == TEngine::PostgreSQL) CheckWithLibpq(s.driverOptions, s, connectionName);
  return s;
}

void RefusePasswordInParams(const std::vector<std::string>& params, const std::string& connectionName) {
  QStringList pieces;
  for (const std::string& line : params) {
    const QStringList linePieces = QString::fromStdString(line).split(';');
    for (const QString& piece : linePieces) {
      if (Upper(Trim(piece.section('=', 0, 0).toStdString())) == "PASSWORD") throw PasswordRefused(connectionName);
      // One piece that libpq cannot read must not hide what it reads in another.
      const auto alone = ParseAsLibpq({piece}, nullptr);
      if (alone && HoldsPassword(alone.get())) throw PasswordRefused(connectionName);
      pieces << piece;
    }
    // Nor one line another, where a quoted value spans the line's pieces: 'a;b' password=x.
    const auto wholeLine = ParseAsLibpq(linePieces, nullptr);
    if (wholeLine && HoldsPassword(wholeLine.get())) throw PasswordRefused(connectionName);
  }
  const auto parsed = ParseAsLibpq(pieces, nullptr);
  if (parsed && HoldsPassword(parsed.get())) throw PasswordRefused(connectionName);
}
