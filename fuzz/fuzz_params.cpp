// A connection's Params (ReadConnectionParams, RefusePasswordInParams) for the four engines.
// The first byte picks the engine, the rest are the Params lines, one per '\n'.
//  - Nothing but an EDatabaseError that names the connection comes out, whatever the lines hold.
//  - A password, or any option that libpq marks as secret, is refused in every form a client
//    library would read it. For PostgreSQL that is
//    libpq's own reading (PQconninfoParse) of the lines as Qt would hand them over: if libpq
//    finds a password there, ReadConnectionParams refuses them, and what it accepts reaches
//    libpq, as Qt joins it, without one. When Params are set on a connection
//    (RefusePasswordInParams, whatever the engine), a password that libpq reads from the whole,
//    from a line alone or from a ';' piece alone is refused, so that none is kept. On every
//    engine a piece "PASSWORD=…" (any letter case, ASCII blanks around the key) is refused.
//  - Accepted limits are whole seconds from 1 to 3600; when libpq reads a connect_timeout of the
//    user's, ours is not added; a MariaDB option file and group are one piece's value, without a
//    ';', and no other engine has them.
#include "fuzz/FuzzCheck.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"

#include <libpq-fe.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TEngine = TSQLConnection::TEngine;
constexpr const char* kName = "Conn1";

struct TLibpqReading {
  bool Parsed = false;
  bool Password = false;
  bool ConnectTimeout = false;
};

// libpq's own word on which options are secrets (password, sslpassword).
bool LibpqSecret(const char* keyword) {
  static const std::vector<std::string> secrets = [] {
    std::vector<std::string> names;
    PQconninfoOption* defaults = PQconndefaults();
    for (const PQconninfoOption* o = defaults; o && o->keyword; ++o)
      if (o->dispchar && std::string(o->dispchar).find('*') != std::string::npos) names.push_back(o->keyword);
    PQconninfoFree(defaults);
    return names;
  }();
  for (const std::string& name : secrets)
    if (name == keyword) return true;
  return false;
}

TLibpqReading Libpq(const std::string& text) {
  TLibpqReading r;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  PQfreemem(error);
  if (!options) return r;
  r.Parsed = true;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    if (LibpqSecret(o->keyword)) r.Password = true;
    if (std::string(o->keyword) == "connect_timeout") r.ConnectTimeout = true;
  }
  PQconninfoFree(options);
  return r;
}

// What Qt's PostgreSQL driver appends to its connection string: the options joined with ';',
// and then every ';' a blank, inside quotes too.
std::string AsQtHandsToLibpq(const std::vector<std::string>& pieces) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) text += (i == 0 ? "" : ";") + pieces[i];
  for (char& c : text)
    if (c == ';') c = ' ';
  return text;
}

std::vector<std::string> Pieces(const std::vector<std::string>& lines) {
  std::vector<std::string> pieces;
  for (const std::string& line : lines)
    for (const QString& piece : QString::fromStdString(line).split(';')) pieces.push_back(piece.toStdString());
  return pieces;
}

bool LibpqSeesAPassword(const std::vector<std::string>& lines) {
  if (Libpq(AsQtHandsToLibpq(lines)).Password) return true;
  for (const std::string& line : lines)
    if (Libpq(AsQtHandsToLibpq({line})).Password) return true;
  for (const std::string& piece : Pieces(lines))
    if (Libpq(piece).Password) return true;
  return false;
}

// A piece "PASSWORD=…", in any letter case and with ASCII blanks around the key: the drivers split
// their options at ';' and none takes a password, but such a piece is what a user writes when
// he puts one there.
bool HoldsAPasswordKey(const std::vector<std::string>& lines) {
  const std::string_view blanks = " \t\n\v\f\r";
  for (const std::string& piece : Pieces(lines)) {
    std::string_view key(piece);
    key = key.substr(0, key.find('='));
    while (!key.empty() && blanks.find(key.front()) != std::string_view::npos) key.remove_prefix(1);
    while (!key.empty() && blanks.find(key.back()) != std::string_view::npos) key.remove_suffix(1);
    bool password = key.size() == 8;
    for (std::size_t i = 0; password && i < key.size(); ++i)
      password = (key[i] >= 'a' && key[i] <= 'z' ? key[i] - 'a' + 'A' : key[i]) == "PASSWORD"[i];
    if (password) return true;
  }
  return false;
}

void CheckMessage(const EDatabaseError& e) {
  FUZZ_CHECK(std::string(e.what()).find(kName) != std::string::npos, "an error that does not name the connection");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr TEngine kEngines[] = {TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird};
  const TEngine engine = kEngines[data[0] % 4];
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (size > 1) lines.push_back(line);
  // A NUL ends the text for libpq here as it does in the connection string Qt hands it.
  const bool libpqPassword = LibpqSeesAPassword(lines);
  bool refusedWhenSet = false;
  try {
    RefusePasswordInParams(lines, kName);
  } catch (const EDatabaseError& e) {
    CheckMessage(e);
    refusedWhenSet = true;
  }
  if (libpqPassword) FUZZ_CHECK(refusedWhenSet, "Params that libpq reads a password from are set on a connection");

  TConnectionSettings s;
  try {
    s = ReadConnectionParams(engine, lines, kName);
  } catch (const EDatabaseError& e) {
    CheckMessage(e);
    return 0;
  }
  FUZZ_CHECK(!HoldsAPasswordKey(lines), "a PASSWORD option is accepted");
  if (engine == TEngine::PostgreSQL) {
    // What the connection opens with is the whole, as Qt hands it over (which a NUL ends).
    FUZZ_CHECK(!Libpq(AsQtHandsToLibpq(lines)).Password, "Params that libpq reads a password from are accepted");
    if (!s.driverOptions.isEmpty()) {
      const TLibpqReading handed = Libpq(QStringList(s.driverOptions).join(';').replace(';', ' ').toStdString());
      FUZZ_CHECK(handed.Parsed, "options handed to libpq that it cannot read");
      FUZZ_CHECK(!handed.Password, "options handed to libpq with a password");
      if (handed.ConnectTimeout) FUZZ_CHECK(s.connectTimeoutGiven, "the user's connect_timeout overridden by ours");
    }
  }
  if (engine == TEngine::Firebird) {
    // What Qt's driver gets: options of its own or passed over, never a password fbclient reads.
    for (const QString& option : s.driverOptions) {
      const QString key = option.section('=', 0, 0).trimmed().toUpper();
      FUZZ_CHECK(key != "ISC_PASSWORD" && key != "ISC_DPB_PASSWORD" && key != "ISC_DPB_PASSWORD_ENC",
                 "a Firebird password option is accepted");
      FUZZ_CHECK(!option.contains(';'), "an option that Qt's driver would split");
    }
  }
  for (const int seconds : {s.timeouts.connect, s.timeouts.statement, s.timeouts.lock})
    FUZZ_CHECK(seconds >= 1 && seconds <= 3600, "a limit out of range");
  if (engine != TEngine::MariaDB)
    FUZZ_CHECK(s.optionFile.empty() && s.optionGroup.empty(), "an option file on an engine without one");
  const std::string_view blanks = " \t\n\v\f\r";
  for (const std::string& name : {s.optionFile, s.optionGroup})
    FUZZ_CHECK(name.find(';') == std::string::npos &&
                   (name.empty() || (blanks.find(name.front()) == std::string_view::npos &&
                                     blanks.find(name.back()) == std::string_view::npos)),
               "an option file or group with the text around it");
  return 0;
}
