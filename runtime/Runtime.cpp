/*
 * Carries the components' string lists to and from Qt and derives the SQL and table names that the
 * datasets give out. The QStringList accessors all pass through ToQt and FromQt, which convert
 * line by line as UTF-8. TKVRDataSet and TKVRQuery have ExtractTableName read the table from their
 * SQL, while TKVRTable goes the other way and builds a SELECT from its table name.
 */
#include "host/classes/Exception.h"
#include "runtime/SQLTableName.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVREvents.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRSQLProcessor.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

namespace {
QStringList ToQt(const TStrings& list) {
  QStringList result;
  for (const auto& line : list.Lines()) result << QString::fromStdString(line);
  return result;
}

void FromQt(TStrings& list, const QStringList& lines) {
  std::vector<std::string> v;
  v.reserve(lines.size());
  for (const auto& line : lines) v.push_back(line.toStdString());
  list.SetLines(std::move(v));
}
}  // namespace

std::string TKVRDataSet::SourceTableName() const { return ExtractTableName(commandText_); }

std::string TKVRQuery::MetadataSQL() const { return sql_.Text(); }
std::string TKVRQuery::SourceTableName() const { return ExtractTableName(sql_.Text()); }
QStringList TKVRQuery::QSQL() const { return ToQt(sql_); }
void TKVRQuery::SetQSQL(const QStringList& lines) { FromQt(sql_, lines); }

// Each dot-separated part is quoted on its own, so that a schema-qualified name from the
// connection's table list ("sales.orders") still names its schema.
std::string TKVRTable::MetadataSQL() const {
  // Without a table name the result is empty, not a SELECT that names no table.
  if (tableName_.empty()) return {};
  const std::string q = const_cast<TKVRTable*>(this)->PSGetQuoteChar();
  std::string quoted;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = tableName_.find('.', start);
    const std::string part = tableName_.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    quoted += q;
    for (char c : part) {
      // A quote character inside a part is doubled so that it cannot end the quoted name early:
      // with " as the quote, a"b.c becomes "a""b"."c". An empty quote string leaves the parts as
      // they are.
      if (!q.empty() && c == q[0]) quoted += c;
      quoted += c;
    }
    quoted += q;
    if (dot == std::string::npos) break;
    quoted += '.';
    start = dot + 1;
  }
  return "SELECT * FROM " + quoted;
}

TStrings* TKVRUpdateSQL::GetSQLIndex(int kind) {
  // The caller gets the component's own list, so a change made through the pointer changes the
  // statement.
  if (kind < 0 || kind >= kUpdateKindCount) throw EComponentError("Statement kind " + std::to_string(kind) + " is not 0 to 3");
  return &sql_[kind];
}

QStringList TKVRUpdateSQL::Lines(int kind) const { return ToQt(sql_[kind]); }
void TKVRUpdateSQL::SetLines(int kind, const QStringList& lines) { FromQt(sql_[kind], lines); }

QStringList TKVRSQLProcessor::QScript() const { return ToQt(script_); }
void TKVRSQLProcessor::SetQScript(const QStringList& lines) { FromQt(script_, lines); }
QStringList TKVREvents::QEvents() const { return ToQt(events_); }
void TKVREvents::SetQEvents(const QStringList& lines) { FromQt(events_, lines); }
