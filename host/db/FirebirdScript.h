#pragma once
// Firebird databases made through the engine's own client library: a new one, one dropped, and
// one filled from its creation script, such as the demo's demo.fdb from demo-firebird.sql.
#include "host/db/ScriptDatabase.h"

#include <QString>

#include <string>

// Makes a new empty database with the UTF8 character set: `target` is a file path for the
// embedded engine, or host/port:path on a server (which then wants the user's password).
// Throws EDatabaseError with the engine's message; the password never appears in it.
void CreateFirebirdDatabase(const std::string& target, const std::string& user, const std::string& password);

// Drops the database, which must have no other attachments. Throws EDatabaseError.
void DropFirebirdDatabase(const std::string& target, const std::string& user, const std::string& password);

// Runs the script into a new embedded database at databaseFile, with the promises of
// CreateDatabaseFromScript: the file appears only once every statement has run, an existing
// one is never touched, and the whole script runs under the statement limit (Firebird 3 has no
// statement timeout, so a watchdog cancels the statement that runs at the limit). Statements
// that end or open transactions of their own, and those that reach files other than the new
// database (CREATE/ALTER/DROP DATABASE, CREATE SHADOW), are refused before anything runs.
void CreateFirebirdDatabaseFromScript(const QString& scriptFile, const QString& databaseFile,
                                      const TScriptLimits& limits = {});
