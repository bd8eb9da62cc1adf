#pragma once
// SQLite databases made from their creation scripts, such as the demo's demo.db from demo.sql.
#include "host/classes/TComponent.h"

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

// Runs the script into a new SQLite file at database. The file appears only once every
// statement has run; on an error there is none and an EDatabaseError names the script, the
// statement's line and the database's message. An existing database is never touched, and a
// script that would reach other files (ATTACH, DETACH, VACUUM) is refused before anything runs.
void CreateDatabaseFromScript(const QString& scriptFile, const QString& databaseFile);

// The database file a SQLite connection of the module names, resolved as the connection itself
// resolves it (against the module's folder); empty for other drivers and for connections
// without a database.
QString SQLiteDatabaseFile(const TComponent& module, const TComponent& connection);

// For every SQLite connection of the module whose file is missing while a script of the same
// name with ".sql" lies beside it, creates the database from that script. Returns the files made.
std::vector<QString> CreateMissingDatabases(const TComponent& module);
