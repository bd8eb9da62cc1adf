// The masking of credentials in connection strings (MaskCredentials, CarriesSecret,
// RefuseSecretInConnectionText, TSQLConnection::FailureMessage) over URIs and key=value strings
// built from the input. The first byte picks the shape; the rest, split at '\n', are the user,
// the host, the database and the secret, each percent-encoded or quoted so that libpq reads it
// back as it was. For every shape:
//  - libpq reads a secret in the text, and the database name and host setters refuse it;
//  - what the masking shows is the same whatever the secret is: the text built with another
//    secret masks to the very same bytes, alone, quoted inside a message as a server quotes a
//    database name, and in the refusal; so no byte of a secret can be shown that would not be
//    shown without it;
//  - a text that is masked whole is one that libpq reads back with the same user, host, database
//    (unless that is masked in turn) and other options, and every secret option "***".
#include "fuzz/FuzzCheck.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/TSQLConnection.h"

#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

namespace {

enum TShape { Uri, UriQuery, Conninfo, SslConninfo, NestedConninfo, NestedUri, kShapes };

std::string Encoded(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// libpq's key=value quoting, always quoted so that any byte but NUL stands.
std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

struct TParts {
  std::string user, host, database;
};

std::string Text(TShape shape, const TParts& p, const std::string& secret) {
  const std::string uri = "postgresql://" + Encoded(p.user) + ":" + Encoded(secret) + "@" + Encoded(p.host) + "/" +
                          Encoded(p.database);
  const std::string conninfo = "user=" + Quoted(p.user) + " host=" + Quoted(p.host) + " dbname=" + Quoted(p.database) +
                               " password=" + Quoted(secret);
  switch (shape) {
    case Uri: return uri;
    case UriQuery:
      return "postgres://" + Encoded(p.user) + "@" + Encoded(p.host) + "/" + Encoded(p.database) + "?sslpassword=" +
             Encoded(secret);
    case Conninfo: return conninfo;
    case SslConninfo: return "sslmode=require sslpassword=" + Quoted(secret) + " dbname=" + Quoted(p.database);
    case NestedConninfo: return "host=" + Quoted(p.host) + " dbname=" + Quoted(conninfo);
    case NestedUri: return "dbname=" + Quoted(uri);
    case kShapes: break;
  }
  return {};
}

std::map<std::string, std::string> Read(const std::string& text) {
  std::map<std::string, std::string> values;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  PQfreemem(error);
  if (!options) return values;
  for (const PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) values[o->keyword] = o->val;
  PQconninfoFree(options);
  return values;
}

std::string Refusal(const std::string& text) {
  try {
    RefuseSecretInConnectionText("database name", text, "Conn1");
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return {};
}

// Everything the masking shows of one text, in the places it shows it.
std::vector<std::string> Shown(TSQLConnection& c, const std::string& text) {
  return {MaskCredentials(text), MaskCredentials("missing \"=\" after \"" + text + "\" in connection info string"),
          c.FailureMessage("Opening the database failed", "FATAL: database \"" + text + "\" does not exist"),
          Refusal(text)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const auto shape = static_cast<TShape>(data[0] % kShapes);
  std::vector<std::string> fields(4);
  std::size_t field = 0;
  for (std::size_t i = 1; i < size && field < fields.size(); ++i) {
    if (data[i] == '\n') ++field;
    // libpq reads a C string; a quote would end the span that a message quotes it in.
    else if (data[i] != '\0' && data[i] != '"') fields[field] += static_cast<char>(data[i]);
  }
  const TParts parts{fields[0], fields[1], fields[2]};
  const std::string secret = fields[3];
  if (secret.empty()) return 0;
  const std::string other = secret == "x" ? "y" : "x";

  const std::string text = Text(shape, parts, secret);
  FUZZ_CHECK(CarriesSecret(text), "a connection string with a secret that is not seen");
  FUZZ_CHECK(!Refusal(text).empty(), "a database name with a secret is accepted");

  TSQLConnection connection;
  connection.SetName("Conn1");
  const std::vector<std::string> shown = Shown(connection, text);
  const std::vector<std::string> shownWithOther = Shown(connection, Text(shape, parts, other));
  for (std::size_t i = 0; i < shown.size(); ++i)
    FUZZ_CHECK(shown[i] == shownWithOther[i], "what is shown depends on the secret");

  if (shape == NestedConninfo || shape == NestedUri) return 0;
  std::map<std::string, std::string> read = Read(text), back = Read(shown[0]);
  FUZZ_CHECK(!back.empty(), "a masked text that libpq cannot read");
  for (auto& [key, value] : read) {
    if (IsSecretOption(key)) value = "***";
    // A database name that is itself a connection string is masked in turn.
    if (key == "dbname" && MaskCredentials(value) != value) back[key] = value;
  }
  FUZZ_CHECK(read == back, "a masked text that libpq reads otherwise");
  return 0;
}
