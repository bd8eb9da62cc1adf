#pragma once
// The JSON request of "kovrel-updatesql generate", read from its bytes apart from any file, so
// that tools can feed it bytes directly.
#include "sqlgen/SQLGenerator.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Either the request or what is wrong with it and where ("fields[1].name: missing",
// "line 3, column 17: not JSON: ..."); the caller adds the name of the request's source.
struct TGenerateRequestResult {
  std::optional<TGenRequest> Request;
  QString Error;
};

// The most a request may hold. A request names a table and its fields, a few kilobytes; a source
// past this is not one, and reading it (or a device that never ends) would only tie up the program.
inline constexpr qint64 kMaxRequestSize = 64 * 1024 * 1024;

// What the command line chose for keys a request may hold too; none leaves the request's own.
struct TGenerateChoices {
  std::optional<TGenWhere> Where;
  std::optional<bool> NullSafe;
  std::optional<TGenEngine> Engine;
};

// Refuses, besides what is not a request, text larger than kMaxRequestSize, keys it does not know
// and keys given twice, and strings that Qt's reader would change (a lone surrogate, an unknown escape).
// A choice and the request's key for the same thing must agree; one given by either side alone
// holds. nullSafe needs the engine.
TGenerateRequestResult ParseGenerateRequest(const QByteArray& data, const TGenerateChoices& choices = {});

// The two readers ParseGenerateRequest puts together, apart for checking one against the other.
// The first reads a plainly valid request straight from its bytes, with memory for little more
// than its fields, and gives nothing for whatever it does not read exactly as Qt does; the
// second reads any request through Qt's document and words what is wrong.
std::optional<TGenRequest> ReadPlainGenerateRequest(const QByteArray& data);
TGenerateRequestResult ParseGenerateRequestDocument(const QByteArray& data);

// "the request is larger than 64 MB, the most a request may hold"
QString RequestTooLargeText();
