#pragma once
// What the engines' clients share: the native handle under Qt's driver, deadlines, the probes
// that tell a plain query, and the check that Qt's driver and this library call one client.
#include "host/db/engines/TEngineClient.h"

#include <QSqlDriver>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using TKind = EEngineFailure::TKind;

// A server that cancels its own statement at the limit answers at once; this is what it gets
// on top before the client decides that it will not answer at all.
constexpr int kAnswerGraceSeconds = 2;

// Qt names the handle's type after the struct behind the library's typedef.
template <typename T>
T Handle(QSqlDatabase& db, const char* typeName, const char* structName) {
  const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
  if (!v.isValid() || (qstrcmp(v.typeName(), typeName) != 0 && qstrcmp(v.typeName(), structName) != 0))
    throw EEngineFailure(TKind::Failed, std::string("the Qt driver gives no ") + typeName + " handle");
  T handle = *static_cast<const T*>(v.constData());
  if (!handle) throw EEngineFailure(TKind::Lost, "the connection is not open");
  return handle;
}

Clock::time_point Deadline(const TTimeouts& t);

// A probe that the engine passes only for a plain query: its refusal means the statement is not
// one. Limits reached and lost connections stay what they are.
void RefuseUnlessProbePasses(const std::function<void()>& probe);

// `describe` inside a read-only transaction that `run` begins and always rolls back; on a
// server that is gone there is nothing to roll back, and the first failure is the one reported.
std::vector<TDescribedColumn> InReadOnlyTransaction(const std::function<void(const char*)>& run, const char* begin,
                                                    const std::function<std::vector<TDescribedColumn>()>& describe);

// The first word of the text, when nothing but blanks stands before it: a comment in front
// could hide code from our tokenizer (MariaDB runs /*! ... */), so then there is none.
std::string LeadingWord(const std::string& sql, bool backslashEscapes);

// The statement as a subquery takes no semicolon after it. The statement itself was prepared
// whole, so a tail that the tokenizer misreads can only make a probe refuse, never pass.
std::string WithoutTrailingSemicolons(const std::string& sql, bool backslashEscapes);

// The engine refused the statement, as opposed to a limit or a lost connection.
inline bool Refusal(const EEngineFailure& e) { return e.Kind() == TKind::Failed; }

// Checks, until it once passed, that the function of Qt's driver plugin that has the name
// `symbol` is `ours`: an EEngineFailure names the two libraries when it is not.
void CheckLibraryOnce(std::atomic<bool>& checked, const char* plugin, const char* symbol, void* ours);

// The native code of a driver's error as a number; false when it is none.
bool NumberedCode(const std::string& nativeCode, long& code);

// A value as the engine would read it in text: an integer in decimal, a float in full.
std::string CellText(const TCell& cell);
// Text parameters as cells, and rows of cells as text (NULL as empty).
std::vector<TCell> TextCells(const std::vector<std::string>& params);
std::vector<const TCell*> CellPointers(const std::vector<TCell>& cells);
TRows TextRows(const std::vector<TRowValues>& rows);
// Every row a statement returns, as many as there are.
constexpr std::size_t kAllRows = static_cast<std::size_t>(-1);
// Every row that `run` gives for the text parameters, as text.
TRows RunAsText(const std::vector<std::string>& params,
                const std::function<void(const std::vector<const TCell*>& values, std::vector<TRowValues>* rows)>& run);

// What `stop` tells became of a request to stop the server's work; a failure to make the request
// is told too, worded to follow a failure's message.
std::string StopRequest(const std::function<std::string()>& stop);
// Whether the server answered `ask`: only a limit or a lost connection says that it did not.
bool Answered(const std::function<void()>& ask);
