#pragma once
// What every kovrel-updatesql command prints: its statements, and its errors as one line.
#include "host/classes/Exception.h"
#include "sqlgen/SQLGenerator.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonValue>
#include <QString>

#include <optional>

inline constexpr char kProgramName[] = "kovrel-updatesql";

// The one exit policy of every command: 0 clean; 1 an error finding, the statements printed all
// the same; 2 bad usage, a failed connection, or a table or file (standard output among them)
// that does not exist or cannot be read or written.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFinding = 1;
inline constexpr int kExitFailed = 2;

// A failure that ends a command with kExitFailed, thrown inside it and reported by RunCommand.
class TCommandError : public Exception {
public:
  explicit TCommandError(const QString& message) : Exception(message.toStdString()) {}
};

// {"insert": ..., "modify": ..., "delete": ..., "refresh": ...} on one line, in that order.
QByteArray StatementsJson(const TGenStatements& statements);
// The same members without the braces, for objects that carry more.
QByteArray StatementsJsonMembers(const TGenStatements& statements);
// A JSON string literal, quotes included.
QByteArray JsonString(const std::string& text);
// A name as a text listing prints it, one a line: a backslash as \\, a tab, line feed and
// carriage return as \t, \n and \r, any other control character (below 0x20, and 0x7f) as
// \xHH with two lower-case hex digits; every other byte as it is. So a name stays on one line
// and the name can be read back from it.
QByteArray TextLineName(const std::string& name);
// INSERT, UPDATE, DELETE and refresh SELECT as they are, CR LF line breaks kept, an empty line
// between two texts.
QByteArray StatementsText(const TGenStatements& statements);

// Writes to standard output; on failure reports it and returns false.
bool WriteOutput(const QByteArray& bytes);
// Prints the statements as text or JSON; returns the exit status.
int PrintStatements(const TGenStatements& statements, bool asText);

// One line on standard error: "kovrel-updatesql: <message>". Line breaks in the message are
// shown as blanks so the message stays one line.
void PrintError(const QString& message);

// The JSON type of a value in words, for messages such as "must be a string, not a number".
QString JsonTypeName(const QJsonValue& value);

// -h/--help and -v/--version, as every command takes them.
struct TStandardOptions {
  QCommandLineOption Help{{"h", "help"}, "Displays this help."};
  QCommandLineOption Version{{"v", "version"}, "Displays version information."};
};
void AddStandardOptions(QCommandLineParser& parser, const TStandardOptions& options);

// Prints the help or the version when one was asked for and returns the exit status; nothing
// when neither was. usage is what the help's first line names ("kovrel-updatesql generate");
// more is added after the parser's own text.
std::optional<int> HandleStandardOptions(const QCommandLineParser& parser, const TStandardOptions& options,
                                         const QString& usage, const QString& more = QString());

// Reads a command's arguments (args.value(0) names the command as its help shows it): a usage
// error (one line led by `command`), the help or the version end the command with the status
// returned; nothing when it goes on. Without `positional`, any positional argument is a usage error.
std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const TStandardOptions& options,
                                         const QStringList& args, const QString& command, bool positional);
