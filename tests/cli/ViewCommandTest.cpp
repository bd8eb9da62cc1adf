// Views as targets of table, schema and tables, run as programs on each engine: a view
// that the engine changes through goes round from table to a dry run keyed by its base table's
// key, one it refuses is refused with the engine's reason, and listings name views only when asked.
#include "tests/cli/CommandSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ViewCommand : public testing::TestWithParam<TEngine> {
protected:
  // stock and its views: one showing it whole under a hostile name, one with an alias of the
  // key, one grouped that no engine changes through. SQLite changes a view only through
  // INSTEAD OF triggers.
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    const bool my = GetParam() == TEngine::MariaDB;
    db_->Exec(std::string("CREATE TABLE stock (id INT NOT NULL PRIMARY KEY, name VARCHAR(20), qty INT)") +
              (my ? " ENGINE=InnoDB" : ""));
    db_->Exec("INSERT INTO stock VALUES (1, 'bolt', 5)");
    db_->Exec("INSERT INTO stock VALUES (2, 'nut', 7)");
    db_->Exec("CREATE VIEW " + db_->Q(kWhole) + " AS SELECT id, name, qty FROM stock");
    db_->Exec("CREATE VIEW aliased AS SELECT id AS vid, name, qty FROM stock");
    db_->Exec("CREATE VIEW grouped AS SELECT name, COUNT(*) AS n FROM stock GROUP BY name");
    if (GetParam() == TEngine::SQLite) {
      for (const auto& [view, key] : {std::pair{db_->Q(kWhole), "id"}, std::pair{std::string("aliased"), "vid"}}) {
        const std::string k = key;
        db_->Exec("CREATE TRIGGER " + db_->Q(view + "_i") + " INSTEAD OF INSERT ON " + view +
                  " BEGIN INSERT INTO stock VALUES (NEW." + k + ", NEW.name, NEW.qty); END");
        db_->Exec("CREATE TRIGGER " + db_->Q(view + "_u") + " INSTEAD OF UPDATE ON " + view +
                  " BEGIN UPDATE stock SET id = NEW." + k + ", name = NEW.name, qty = NEW.qty WHERE id = OLD." + k +
                  "; END");
        db_->Exec("CREATE TRIGGER " + db_->Q(view + "_d") + " INSTEAD OF DELETE ON " + view +
                  " BEGIN DELETE FROM stock WHERE id = OLD." + k + "; END");
      }
    }
  }
  std::string Stock() {
    QSqlQuery q(db_->Admin());
    EXPECT_TRUE(q.exec("SELECT id, name, qty FROM stock ORDER BY id"));
    std::string rows;
    while (q.next())
      rows += q.value(0).toString().toStdString() + "|" + q.value(1).toString().toStdString() + "|" +
              q.value(2).toString().toStdString() + "\n";
    return rows;
  }
  QString Write(const QByteArray& bytes) { return files_.Write(bytes); }
  static QString Q(const char* name) { return QString::fromUtf8(name); }
  QString Stored(const char* name) const { return QString::fromStdString(db_->Stored(name)); }

  static constexpr const char* kWhole = "so\"ld `v";
  std::unique_ptr<TTestDatabase> db_;
  TStatementFiles files_;
};

// table's statements, checked and dry-run against the view: one row each, nothing kept. The
// alias of the key is followed to the base's key on SQLite, MariaDB and Firebird; PostgreSQL
// matches key columns by name, so there the alias leaves the view without a key, as a table
// without one.
TEST_P(ViewCommand, AnUpdatableViewGoesRoundFromTableToADryRun) {
  const bool pg = GetParam() == TEngine::PostgreSQL;
  const std::string oldId = "= :\"OLD_" + db_->Stored("id") + "\"", oldVid = "= :\"OLD_" + db_->Stored("vid") + "\"";
  const struct {
    const char* view;
    QStringList options;
    std::string where;  // the key's comparison in the UPDATE; empty: no key
  } cases[] = {
      {.view = kWhole, .where = oldId},
      {.view = "aliased", .where = pg ? "" : oldVid},
      {.view = "aliased", .options = {"--key", "vid"}, .where = oldVid},
  };
  const std::string before = Stock();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.options.join(' ').toStdString());
    const TCommandResult table = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db_) << "--table" << Q(c.view)
                                                                   << "--quote-table" << "--quote-fields" << c.options);
    const QString modify = QJsonDocument::fromJson(table.out).object().value("modify").toString();
    if (c.where.empty()) {
      EXPECT_EQ(table.exitCode, 1) << table.err.toStdString();
      EXPECT_TRUE(table.err.contains("modify:6:1: error: WHERE is followed by no condition")) << table.err.toStdString();
      continue;
    }
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // A key named by hand that the catalog does not know of is warned about, as on a table.
    EXPECT_EQ(table.err.isEmpty(), c.options.isEmpty() || !pg) << table.err.toStdString();
    EXPECT_TRUE(modify.endsWith(QString::fromStdString(c.where))) << modify.toStdString();
    const TCommandResult r =
        RunUpdatesql(QStringList{"check"} << ConnectionArgs(*db_) << "--table" << Q(c.view) << "--statements"
                                          << Write(table.out) << "--dry-run");
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("dry run (rolled back): insert 1, modify 1, delete 1, refresh 1 rows\n"))
        << r.out.toStdString();
    EXPECT_EQ(Stock(), before);
  }
}

// The grouped view takes no change: table prints nothing and says why, schema --views leaves it
// out with one line, prints the others as table does and keeps its status to their findings.
TEST_P(ViewCommand, AViewTheEngineWillNotChangeIsRefusedWithItsReason) {
  const bool pg = GetParam() == TEngine::PostgreSQL;
  const TCommandResult table = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db_) << "--table" << "grouped");
  EXPECT_EQ(table.exitCode, 2);
  EXPECT_EQ(table.out, QByteArray());
  EXPECT_EQ(table.err.count('\n'), 1) << table.err.toStdString();
  const QByteArray reason = QByteArray("kovrel-updatesql: table: ") + EngineName(GetParam()).c_str() +
                            " refuses insert, update and delete on view " + db_->Stored("grouped").c_str() + ": ";
  EXPECT_TRUE(table.err.startsWith(reason)) << table.err.toStdString();
  // The engine's own words, where it has them.
  if (GetParam() == TEngine::SQLite) {
    EXPECT_TRUE(table.err.contains("cannot modify grouped because it is a view"));
  }
  if (GetParam() == TEngine::Firebird) {
    EXPECT_TRUE(table.err.endsWith(": cannot update read-only view GROUPED\n")) << table.err.toStdString();
  }

  const TCommandResult schema =
      RunUpdatesql(QStringList{"schema"} << ConnectionArgs(*db_) << "--views" << "--quote-table" << "--quote-fields");
  EXPECT_EQ(schema.exitCode, pg ? 1 : 0) << schema.err.toStdString();  // PostgreSQL: aliased has no key
  EXPECT_EQ(schema.err,
            QByteArray("kovrel-updatesql: schema: ") + db_->Stored("grouped").c_str() + " is left out: " +
                table.err.mid(sizeof "kovrel-updatesql: table:"));
  QStringList printed;
  for (const QByteArray& line : schema.out.split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    printed << o["table"].toString();
    const TCommandResult single = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db_) << "--table"
                                                                    << o["table"].toString() << "--quote-table"
                                                                    << "--quote-fields");
    EXPECT_EQ(o["modify"], QJsonDocument::fromJson(single.out).object()["modify"]) << o["table"].toString().toStdString();
  }
  // In the order of the names as stored: Firebird's capitals come before the quoted name.
  const QString aliased = Stored("aliased"), stock = Stored("stock");
  const QStringList expected = GetParam() == TEngine::Firebird ? QStringList{aliased, stock, Q(kWhole)}
                                                               : QStringList{aliased, Q(kWhole), stock};
  EXPECT_EQ(printed, expected);

  const TCommandResult tablesOnly = RunUpdatesql(QStringList{"schema"} << ConnectionArgs(*db_));
  EXPECT_EQ(tablesOnly.exitCode, 0) << tablesOnly.err.toStdString();
  EXPECT_EQ(tablesOnly.err, QByteArray());
  EXPECT_EQ(tablesOnly.out.count('\n'), 1);
}

// Without --views the output is as it always was; with it, views are named and, in JSON, told.
TEST_P(ViewCommand, TablesListsViewsOnlyWhenAsked) {
  const QStringList tables = QStringList{"tables"} << ConnectionArgs(*db_);
  const QByteArray aliased = db_->Stored("aliased").c_str(), grouped = db_->Stored("grouped").c_str(),
                   stock = db_->Stored("stock").c_str();
  const auto viewed = [](const QByteArray& name, bool view) {
    return "{\"name\": \"" + name + "\", \"view\": " + (view ? "true" : "false") + "}";
  };
  const QByteArray whole = "so\"ld `v", wholeJson = viewed("so\\\"ld `v", true);
  // In the order of the names as stored: Firebird's capitals come before the quoted name.
  const bool capitals = GetParam() == TEngine::Firebird;
  const struct {
    QStringList options;
    QByteArray out;
  } cases[] = {
      {{}, stock + "\n"},
      {{"--json"}, "[\"" + stock + "\"]\n"},
      {{"--views"}, capitals ? aliased + "\n" + grouped + "\n" + stock + "\n" + whole + "\n"
                             : aliased + "\n" + grouped + "\n" + whole + "\n" + stock + "\n"},
      {{"--views", "--json"},
       "[" + viewed(aliased, true) + ", " + viewed(grouped, true) + ", " +
           (capitals ? viewed(stock, false) + ", " + wholeJson : wholeJson + ", " + viewed(stock, false)) + "]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    const TCommandResult r = RunUpdatesql(QStringList(tables) << c.options);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, c.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ViewCommand,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

}  // namespace
