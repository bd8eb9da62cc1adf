#pragma once
// The options that shape the statements, shared by the commands that generate them from a
// database (table, schema, module): quoting, the WHERE variant, NULL-safe comparison and how
// text output breaks its lines.
#include "host/db/TSQLConnection.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>
#include <string_view>

struct TStatementOptions {
  QCommandLineOption QuoteTable{"quote-table", "Quotes the table name (each part of a qualified name on its own)."};
  QCommandLineOption QuoteFields{"quote-fields", "Quotes the field names."};
  QCommandLineOption Where{"where",
                           "What the WHERE of UPDATE and DELETE compares: key (the key fields, the default) "
                           "or all (every key and update field, so that a row changed meanwhile is left alone).",
                           "key|all", "key"};
  QCommandLineOption NullSafe{"null-safe",
                              "Compares with the engine's NULL-safe equality, so that NULL matches NULL."};
  QCommandLineOption Returning{
      "returning",
      "Leaves the columns the server numbers (identity, serial, AUTO_INCREMENT, rowid) out of the INSERT,\n"
      "which returns them and the generated columns: RETURNING, one round trip for the new row's key."};
  QCommandLineOption Text{"text",
                          "Prints the four statements as plain text (CR LF line breaks), an empty line between two."};
  QCommandLineOption Lf{"lf", "With --text, LF line breaks instead of CR LF."};
  QCommandLineOption Script{
      "script",
      "Prints the statements as a script for the engine's own shell: each led by a comment line that\n"
      "names it (-- insert, -- modify, -- delete, -- refresh) and ended by ; on a line of its own, LF\n"
      "line breaks. An empty statement is left out; a line \"-- no KIND statement: it is empty\" says so."};
  QCommandLineOption Params{
      "params",
      "How parameters are written: named (the default) keeps :NAME and :\"NAME\"; positional writes\n"
      "the engine's own placeholders (PostgreSQL $1 ... $n, SQLite and MariaDB ?) and lists the\n"
      "parameters in order: a \"-- params: [...]\" line under each statement of text and scripts, a\n"
      "\"params\" object by statement in JSON.",
      "named|positional", "named"};
};

void AddStatementOptions(QCommandLineParser& parser, const TStatementOptions& options);

// What the options chose. Gen holds the quoting and WHERE choices; its TableText and QuoteString
// are the caller's, and its Engine is set by ForEngine once the database is known.
struct TStatementChoices {
  TGenOptions Gen;
  bool Text = false;
  bool Lf = false;
  bool Script = false;
  bool Positional = false;

  // Gen with the engine whose NULL-safe equality the statements use.
  TGenOptions ForEngine(const TEngineTraits& engine) const;
};

// Reads the options; on bad usage prints one line, led by `command`, and returns the exit status.
// `textAnyway`: the output is text without --text (files), so --lf needs no --text.
std::optional<int> ReadStatementOptions(const QCommandLineParser& parser, const TStatementOptions& options,
                                        const QString& command, TStatementChoices& choices,
                                        bool textAnyway = false);

// Sets the table text of options: the table, led by its qualifier (a PostgreSQL schema, a MariaDB
// or SQLite database) when one is given. With QuoteTable each part is quoted here and QuoteTable
// is cleared, because the generator would quote the whole qualified text as one name.
void SetTableText(TGenOptions& options, std::string_view qualifier, std::string_view table);

// Prints the statements as the choices say: JSON, text with CR LF or LF line breaks, or a script.
// `dialect` tells the placeholders under --params positional. Returns the exit status.
int PrintChosenStatements(const TGenStatements& statements, const TStatementChoices& choices,
                          const TSQLDialect& dialect);
// The statements as --text or --script prints them, with LF line breaks under --lf.
QByteArray ChosenStatementsText(const TGenStatements& statements, const TStatementChoices& choices,
                                const TSQLDialect& dialect = {});
// The statements' JSON members without the braces, and under --params positional the "params"
// object that lists each statement's parameters in placeholder order.
QByteArray ChosenStatementsJsonMembers(const TGenStatements& statements, const TStatementChoices& choices,
                                       const TSQLDialect& dialect = {});
