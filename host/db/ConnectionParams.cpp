#include "host/db/ConnectionParams.h"

#include "host/db/EDatabaseError.h"
#include "text/TextUtil.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {
using TParsed = std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)>;

constexpr const char* kMask = "***";

EDatabaseError Refused(const std::string& connectionName, const std::string& why) {
  // libpq's reasons quote what it could not read, which may be a URI with its credentials.
  return EDatabaseError("The Params of connection " + connectionName + " are refused: " + MaskCredentials(why));
}

// Every source, whatever the engine: the driver may change later.
std::string AnyPasswordSource(TWording wording) {
  return wording == TWording::CommandLine
             ? "PGPASSWORD or the PostgreSQL password file (~/.pgpass, PGPASSFILE), the MariaDB option file "
               "(~/.my.cnf, or --option MYSQL_READ_DEFAULT_FILE=FILE), ISC_PASSWORD for Firebird, or "
               "--password-prompt"
             : "the driver's password file or option file, ISC_PASSWORD for Firebird, or the login prompt";
}

EDatabaseError PasswordRefused(const std::string& connectionName, TWording wording) {
  if (wording == TWording::CommandLine)
    return EDatabaseError("--option with a password or other secret is refused: a command line can be read by other "
                          "users of the machine and stays in the shell's history. Use " +
                          AnyPasswordSource(wording));
  return EDatabaseError("A password or other secret in Params on connection " + connectionName +
                        " is refused: it would be saved with the module. Use " + AnyPasswordSource(wording));
}

// libpq takes a text as a URI by these prefixes alone, in this letter case.
std::size_t UriPrefixLength(std::string_view text) {
  for (const std::string_view prefix : {std::string_view("postgresql://"), std::string_view("postgres://")})
    if (text.substr(0, prefix.size()) == prefix) return prefix.size();
  return 0;
}

// libpq's reading of one connection string; null when it cannot read it.
TParsed ParseText(const std::string& text) {
  char* error = nullptr;
  TParsed parsed(PQconninfoParse(text.c_str(), &error), PQconninfoFree);
  PQfreemem(error);
  return parsed;
}

// libpq expands a dbname that is a connection string itself, once: depth 0 is the text that Qt
// or the user gives, depth 1 such a dbname (or any other value) inside it.
bool HoldsSecret(const PQconninfoOption* options, int depth);

bool CarriesSecretAt(const std::string& text, int depth) {
  const TParsed parsed = ParseText(text);
  if (!parsed) return UriPrefixLength(text) > 0;
  return HoldsSecret(parsed.get(), depth);
}

bool HoldsSecret(const PQconninfoOption* options, int depth) {
  for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (IsSecretOption(o->keyword)) return true;
    // libpq takes the blanks after "=" for none, so "host= sslpassword=x" gives host the value
    // "sslpassword=x": a client that quotes its host or database back would show the secret.
    const bool address = std::strcmp(o->keyword, "dbname") == 0 || std::strcmp(o->keyword, "host") == 0 ||
                         std::strcmp(o->keyword, "hostaddr") == 0;
    if (depth == 0 && address && CarriesSecretAt(o->val, 1)) return true;
  }
  return false;
}

// A value as libpq's key=value syntax takes it back.
std::string ConninfoValue(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos) return value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// A URI part percent-encoded.
std::string UriPart(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-._~*", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The connection string rebuilt from libpq's reading with its secrets masked; nothing when it
// holds none. Built from the values libpq read, never from the text, so no byte of a secret
// can stay behind however it was quoted or encoded.
std::optional<std::string> MaskedConnectionText(const std::string& text, int depth) {
  const std::size_t prefix = UriPrefixLength(text);
  const TParsed parsed = ParseText(text);
  if (!parsed) {
    if (prefix == 0) return std::nullopt;
    return text.substr(0, prefix) + kMask;
  }
  if (!HoldsSecret(parsed.get(), depth)) return std::nullopt;
  const auto shown = [depth](const PQconninfoOption* o) -> std::string {
    if (IsSecretOption(o->keyword)) return kMask;
    if (depth == 0 && std::strcmp(o->keyword, "dbname") == 0)
      if (const auto nested = MaskedConnectionText(o->val, 1)) return *nested;
    return o->val;
  };
  std::string out;
  if (prefix == 0) {
    for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o) {
      if (!o->val) continue;
      if (!out.empty()) out += ' ';
      out += std::string(o->keyword) + "=" + ConninfoValue(shown(o));
    }
    return out;
  }
  const PQconninfoOption *user = nullptr, *password = nullptr, *host = nullptr, *port = nullptr, *dbname = nullptr;
  std::string query;
  for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o) {
    if (!o->val) continue;
    const std::string key = o->keyword;
    if (key == "user") user = o;
    else if (key == "password") password = o;
    else if (key == "host") host = o;
    else if (key == "port") port = o;
    else if (key == "dbname") dbname = o;
    else query += (query.empty() ? "?" : "&") + key + "=" + UriPart(shown(o));
  }
  out = text.substr(0, prefix);
  if (user || password) {
    if (user) out += UriPart(user->val);
    if (password) out += std::string(":") + kMask;
    out += '@';
  }
  // Commas encoded too: libpq gives several hosts back as one list, and reads an encoded list
  // the same way.
  if (host) out += UriPart(host->val);
  if (port) out += ":" + UriPart(port->val);
  if (dbname) out += "/" + UriPart(shown(dbname));
  return out + query;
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
}  // namespace

std::string ParamsSetting(const std::string& key, TWording wording) {
  return wording == TWording::CommandLine ? "--option " + key : key + " in Params";
}

std::vector<std::string> KnownParamsKeys(TSQLConnection::TEngine engine) {
  std::vector<std::string> keys = EngineTraits(engine).Client().ParamKeys();
  keys.insert(keys.end(), {kConnectTimeoutKey, kStatementTimeoutKey, kLockTimeoutKey});
  return keys;
}

namespace {
// One KEY=VALUE piece of Params: the key as written, its value, and the whole piece, trimmed.
struct TParamsPiece {
  std::string key, value, text;
};

// Each piece of the Params lines, split at ';' as Qt's drivers split their options before
// anything else; empty pieces left out.
template <typename TVisit>
void ForEachParamsPiece(const std::vector<std::string>& params, TVisit visit) {
  for (const std::string& line : params) {
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t stop = std::min(line.find(';', start), line.size());
      TParamsPiece piece;
      piece.text = Trim(line.substr(start, stop - start));
      start = stop + 1;
      if (piece.text.empty()) continue;
      const std::size_t eq = piece.text.find('=');
      piece.key = Trim(piece.text.substr(0, eq));
      piece.value = eq == std::string::npos ? std::string() : Trim(piece.text.substr(eq + 1));
      if (!visit(piece)) return;
    }
  }
}
}  // namespace

std::string UnknownParamsKey(TSQLConnection::TEngine engine, const std::vector<std::string>& params) {
  const TEngineClient& client = EngineTraits(engine).Client();
  const std::vector<std::string> driver = client.ParamKeys();
  std::string unknown;
  ForEachParamsPiece(params, [&](const TParamsPiece& piece) {
    const std::string upper = Upper(piece.key);
    TConnectionSettings scratch;
    const bool own = upper == kConnectTimeoutKey || upper == kStatementTimeoutKey || upper == kLockTimeoutKey ||
                     client.TakeParam(upper, piece.value, scratch);
    if (!own && std::find(driver.begin(), driver.end(), piece.key) == driver.end()) unknown = piece.key;
    return unknown.empty();
  });
  return unknown;
}

TConnectionSettings ReadConnectionParams(TSQLConnection::TEngine engine, const std::vector<std::string>& params,
                                         const std::string& connectionName, TWording wording) {
  const TEngineClient& client = EngineTraits(engine).Client();
  TConnectionSettings s;
  ForEachParamsPiece(params, [&](const TParamsPiece& piece) {
    const std::string key = Upper(piece.key);
    if (TakeTimeout(key, piece.value, s, connectionName)) return true;
    if (IsSecretOption(key)) throw PasswordRefused(connectionName, wording);
    if (client.TakeParam(key, piece.value, s)) return true;
    if (client.IsConnectLimitParam(key)) s.connectTimeoutGiven = true;
    s.driverOptions << QString::fromStdString(piece.text);
    return true;
  });
  if (client.Traits().optionsReadByLibpq) CheckWithLibpq(s.driverOptions, s, connectionName, wording);
  return s;
}

// libpq's own reading of what Qt makes of the options: Qt joins them with ';' and then turns
// every ';' into a blank, also inside quotes, before it appends them to the connection string.
void CheckWithLibpq(const QStringList& options, TConnectionSettings& s, const std::string& connectionName,
                    TWording wording) {
  if (options.isEmpty()) return;
  std::string why;
  const auto parsed = ParseAsLibpq(options, &why);
  if (!parsed) throw Refused(connectionName, why);
  if (HoldsSecret(parsed.get(), 0)) throw PasswordRefused(connectionName, wording);
  for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o)
    if (o->val && std::string(o->keyword) == "connect_timeout") s.connectTimeoutGiven = true;
}

void RefusePasswordInParams(const std::vector<std::string>& params, const std::string& connectionName,
                            TWording wording) {
  QStringList pieces;
  for (const std::string& line : params) {
    const QStringList linePieces = QString::fromStdString(line).split(';');
    for (const QString& piece : linePieces) {
      if (IsSecretOption(piece.section('=', 0, 0).toStdString())) throw PasswordRefused(connectionName, wording);
      // One piece that libpq cannot read must not hide what it reads in another; a piece that
      // is a URI libpq cannot read may hold credentials that it cannot point out.
      if (CarriesSecret(Trim(piece.toStdString()))) throw PasswordRefused(connectionName, wording);
      pieces << piece;
    }
    // Nor one line another, where a quoted value spans the line's pieces: 'a;b' password=x.
    const auto wholeLine = ParseAsLibpq(linePieces, nullptr);
    if (wholeLine && HoldsSecret(wholeLine.get(), 0)) throw PasswordRefused(connectionName, wording);
  }
  const auto parsed = ParseAsLibpq(pieces, nullptr);
  if (parsed && HoldsSecret(parsed.get(), 0)) throw PasswordRefused(connectionName, wording);
}

bool IsSecretOption(const std::string& key) {
  const std::string name = Upper(Trim(key));
  for (const TEngineTraits& engine : EngineTable())
    if (engine.Client().IsSecretOption(name)) return true;
  return false;
}

bool CarriesSecret(const std::string& text) { return CarriesSecretAt(text, 0); }

std::string MaskCredentials(const std::string& text) {
  if (const auto whole = MaskedConnectionText(text, 0)) return *whole;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('"', at);
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) break;
    out.append(text, at, open + 1 - at);
    const std::string inner = text.substr(open + 1, close - open - 1);
    const auto masked = MaskedConnectionText(inner, 0);
    out += masked ? *masked : inner;
    out += '"';
    at = close + 1;
  }
  out.append(text, std::min(at, text.size()), std::string::npos);
  return out;
}

void RefuseSecretInConnectionText(const std::string& what, const std::string& text, const std::string& connectionName,
                                  TWording wording) {
  if (!CarriesSecret(text)) return;
  if (wording == TWording::CommandLine)
    throw EDatabaseError("The " + what + " is refused: libpq reads it as a connection string with a password or other "
                         "secret in it (or as a URI that it cannot read), and a command line can be read by other "
                         "users of the machine. Give the " + what + " alone; " + AnyPasswordSource(wording) +
                         " supplies the secret");
  throw EDatabaseError("The " + what + " of connection " + connectionName +
                       " is refused: libpq reads it as a connection string with a password or other secret in it "
                       "(or as a URI that it cannot read), which would be saved with the module and shown in "
                       "messages. Give the " + what + " alone; the driver's password file or option file, or the "
                       "login prompt, supplies the secret");
}
