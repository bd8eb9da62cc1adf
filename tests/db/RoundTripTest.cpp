// The generated statements run on each engine: INSERT a row, refresh it by key, UPDATE it,
// refresh it again and DELETE it, checking each effect in the database.
#include "check/SQLLexer.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "sqlgen/SQLGenerator.h"
#include "tests/servers/TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {
using Values = std::map<std::string, QVariant>;

// No driver takes :"NAME", and a name a driver cannot match binds NULL without a word; so each
// parameter becomes a positional one here, and a name without a value is an error.
QSqlQuery Bind(QSqlDatabase& db, const std::string& statement, const Values& values) {
  std::string sql;
  std::vector<QVariant> bound;
  std::size_t at = 0;
  for (const TSQLToken& t : TokenizeSQL(statement)) {
    if (t.kind != TSQLToken::Parameter) continue;
    auto it = values.find(t.text);
    if (it == values.end()) throw std::runtime_error("no value for parameter " + t.text);
    sql.append(statement, at, t.begin - at);
    sql += '?';
    bound.push_back(it->second);
    at = t.end;
  }
  sql.append(statement, at, std::string::npos);
  QSqlQuery query(db);
  if (!query.prepare(QString::fromStdString(sql)))
    throw std::runtime_error(sql + ": " + query.lastError().text().toStdString());
  for (const QVariant& v : bound) query.addBindValue(v);
  return query;
}

int Write(QSqlDatabase& db, const std::string& statement, const Values& values) {
  QSqlQuery q = Bind(db, statement, values);
  if (!q.exec()) throw std::runtime_error(statement + ": " + q.lastError().text().toStdString());
  return q.numRowsAffected();
}

// The refresh SELECT's one row, its columns by name.
Values Refresh(QSqlDatabase& db, const std::string& statement, const Values& values) {
  QSqlQuery q = Bind(db, statement, values);
  if (!q.exec()) throw std::runtime_error(statement + ": " + q.lastError().text().toStdString());
  Values row;
  int rows = 0;
  while (q.next()) {
    ++rows;
    for (int i = 0; i < q.record().count(); ++i) row[q.record().fieldName(i).toStdString()] = q.value(i);
  }
  EXPECT_EQ(rows, 1) << statement;
  return row;
}

enum class TNames { Plain, QuotedEverything, QuotedFieldsOnly };

class RoundTrip : public testing::TestWithParam<std::tuple<TEngine, TNames>> {};

TEST_P(RoundTrip, InsertRefreshUpdateRefreshDelete) {
  const auto [engine, names] = GetParam();
  KOVREL_REQUIRE_DATABASE(db, engine);
  const bool plain = names == TNames::Plain;
  // Composite key ("Region", item_no) with its parts out of column order, a reserved word and
  // mixed case; the plain table has names that need no quotes anywhere.
  const std::string region = plain ? "region" : "Region", item = "item_no",
                    word = plain ? "amount" : "Order", label = plain ? "label" : "Label Text";
  const std::string table = plain ? "plain_items" : "rt_items";
  db->Exec("CREATE TABLE " + table + " (" + db->Q(item) + " INT NOT NULL, " + db->Q(word) + " INT, " +
           db->Q(region) + " VARCHAR(10) NOT NULL, " + db->Q(label) + " VARCHAR(40), PRIMARY KEY (" +
           db->Q(region) + ", " + db->Q(item) + "))");

  TComponent module;
  auto* connection = new TKVRConnection(&module);
  db->Configure(*connection);
  auto* query = new TKVRQuery(&module);
  query->SetSQLConnection(connection);
  query->SQL()->SetText("SELECT * FROM " + table);

  // What the editor does with "Get Dataset Fields" and "Generate SQL".
  query->FieldDefs()->Update();
  TStringList keys;
  keys.SetCommaText(query->PSGetKeyFields());
  ASSERT_EQ(keys.Items(), (std::vector<std::string>{region, item}));
  TGenRequest request;
  request.TableText = query->PSGetTableName();
  request.QuoteString = query->PSGetQuoteChar();
  request.QuoteTable = names == TNames::QuotedEverything;
  request.QuoteFields = !plain;
  for (int i = 0; i < query->FieldDefs()->Count(); ++i) {
    const std::string name = query->FieldDefs()->GetFieldDef(i).Name;
    const bool key = keys.IndexOf(name) >= 0;
    request.Fields.push_back({name, key, !key});
  }
  const TGenStatements sql = GenerateSQL(request);
  if (!plain) {
    ASSERT_NE(sql.Insert.find(":\""), std::string::npos) << sql.Insert;
  }

  QSqlDatabase& live = connection->Connection();
  Values row{{region, "north"}, {item, 7}, {word, 3}, {label, "first"}};
  for (const auto& [name, value] : Values(row)) row["OLD_" + name] = value;

  EXPECT_EQ(Write(live, sql.Insert, row), 1);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + db->Q(region) + " = 'north' AND " +
                       db->Q(item) + " = 7 AND " + db->Q(label) + " = 'first' AND " + db->Q(word) + " = 3"),
            1);
  Values fresh = Refresh(live, sql.Refresh, row);
  EXPECT_EQ(fresh[label].toString(), "first");
  EXPECT_EQ(fresh[word].toInt(), 3);

  // A second row with the same item number in another region must survive both writes.
  db->Exec("INSERT INTO " + table + " VALUES (7, 99, 'south', 'other')");
  Values changed = row;
  changed[word] = 42;
  changed[label] = "second";
  EXPECT_EQ(Write(live, sql.Modify, changed), 1);
  EXPECT_EQ(db->Scalar("SELECT " + db->Q(word) + " FROM " + table + " WHERE " + db->Q(region) + " = 'north'"), 42);
  fresh = Refresh(live, sql.Refresh, changed);
  EXPECT_EQ(fresh[label].toString(), "second");
  EXPECT_EQ(fresh[word].toInt(), 42);

  EXPECT_EQ(Write(live, sql.Delete, changed), 1);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + db->Q(region) + " = 'north'"), 0);
  EXPECT_EQ(db->Scalar("SELECT " + db->Q(word) + " FROM " + table + " WHERE " + db->Q(region) + " = 'south'"), 99);
}

using TRoundTripParam = std::tuple<TEngine, TNames>;

std::string CaseName(const testing::TestParamInfo<TRoundTripParam>& info) {
  const char* names[] = {"Plain", "QuotedEverything", "QuotedFieldsOnly"};
  return EngineName(std::get<0>(info.param)) + "_" + names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Engines, RoundTrip,
    testing::Combine(testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                     testing::Values(TNames::Plain, TNames::QuotedEverything, TNames::QuotedFieldsOnly)),
    CaseName);
}  // namespace
