#pragma once
// Databases made from their creation scripts, such as the demo's demo.db from demo.sql.
#include "host/classes/TComponent.h"
#include "host/db/TSQLConnection.h"

#include <QString>

#include <string>
#include <vector>

// One statement of a script, with the line it starts on.
struct TScriptStatement {
  std::string Text;
  int Line = 1;
};

// Splits a script at the semicolons that end statements, as SQLite's shell reads them: those
// outside quotes and comments, and in a CREATE TRIGGER only the one after its END.
// Pieces that hold nothing but blanks and comments are left out.
std::vector<TScriptStatement> SplitSQLScript(const std::string& script);

// The most a database made from a script may hold: 65,536 pages of SQLite's default 4,096
// bytes, far more than a module's sample data needs, yet a script that fills a disk in seconds
// stops after a fraction of one. The page count follows the page size a script picks, so the
// bytes stay the same; the script's temporary tables have the same limit of their own.
inline constexpr long long kMaxScriptDatabaseBytes = 256LL << 20;

// What a database script may spend. The whole script runs under the connection's statement
// limit, which a module opening waits for as for any other round trip.
struct TScriptLimits {
  int statementSeconds = TTimeouts{}.statement;
  // Named in the message of the limit; empty for a script that belongs to no connection.
  std::string connectionName;
  long long maxBytes = kMaxScriptDatabaseBytes;
};

// Runs the script into a new SQLite file at database. The file appears only once every
// statement has run; on an error there is none and an EDatabaseError names the script, the
// statement's line and the database's message, or the limit that was reached. An existing
// database is never touched, and a script that would reach other files (ATTACH, DETACH, VACUUM)
// is refused before anything runs. The script runs into "NAME.db.kovrel-PID-N.tmp" beside the
// database, which goes (with SQLite's journal) on a failure and on SIGINT or SIGTERM; those of
// processes that died otherwise are removed first.
void CreateDatabaseFromScript(const QString& scriptFile, const QString& databaseFile, const TScriptLimits& limits = {});

// The database file a SQLite or embedded Firebird connection of the module names, resolved as
// the connection itself resolves it (against the module's folder); empty for servers and for
// connections without a database.
QString ScriptDatabaseFile(const TComponent& module, const TComponent& connection);

// For every such connection of the module whose file is missing while a script of the same
// name with ".sql" lies beside it, creates the database from that script with the engine's own
// library, under the limits that the connection's Params set. Returns the files made.
std::vector<QString> CreateMissingDatabases(const TComponent& module);
