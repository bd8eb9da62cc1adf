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

TGenerateRequestResult ParseGenerateRequest(const QByteArray& data);
