// The run-time package's components: the update-SQL component's statement lists, dataset
// references, and published properties through Qt's meta-object system.
#include "host/classes/Exception.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVREvents.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRSQLProcessor.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Exercises the run-time components both through their C++ methods and through Qt's property
// system, and checks that the two views agree. Read and Write find a property by name in the
// meta-object, as a caller without the class's header would. The tests usually set a value one way
// and read it back the other, then destroy a dataset or connection to see that the components
// pointing at it drop their references. Components are created with a TComponent as owner, so
// those not deleted by hand go with it.
QVariant Read(const QObject& o, const char* name) {
  const int i = o.metaObject()->indexOfProperty(name);
  // An unknown name gives -1; it is recorded as a failure and the caller gets an invalid QVariant,
  // so the test carries on without using a bad index.
  EXPECT_GE(i, 0) << name;
  return i < 0 ? QVariant() : o.metaObject()->property(i).read(&o);
}

bool Write(QObject& o, const char* name, const QVariant& value) {
  const int i = o.metaObject()->indexOfProperty(name);
  EXPECT_GE(i, 0) << name;
  // False means either an unknown name or a value that the property did not accept, which is why
  // callers assert on the result.
  return i >= 0 && o.metaObject()->property(i).write(&o, value);
}

TEST(TKVRUpdateSQL, GetSQLIndexGivesTheFourListsInKindOrder) {
  // Callers pass these numbers themselves; they never change.
  static_assert(ukModify == 0 && ukInsert == 1 && ukDelete == 2 && ukRefresh == 3);
  TKVRUpdateSQL u;
  EXPECT_EQ(u.GetSQLIndex(ukModify), u.ModifySQL());
  EXPECT_EQ(u.GetSQLIndex(ukInsert), u.InsertSQL());
  EXPECT_EQ(u.GetSQLIndex(ukDelete), u.DeleteSQL());
  EXPECT_EQ(u.GetSQLIndex(ukRefresh), u.RefreshSQL());
  // -1 and 4 lie just outside the valid range of 0 to 3.
  for (int bad : {-1, 4, 100}) {
    try {
      u.GetSQLIndex(bad);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << bad;
    } catch (const EComponentError& e) {
      // The message has to contain the rejected number, so that it tells which index was passed.
      EXPECT_NE(std::string(e.what()).find(std::to_string(bad)), std::string::npos) << e.what();
    }
  }
}

TEST(TKVRUpdateSQL, StatementPropertiesAreTheListsAndDataSetIsClearedWithTheDataSet) {
  TComponent module;
  auto* u = new TKVRUpdateSQL(&module);
  // The order must match the kind numbers, because kind indexes both this array and GetSQLIndex.
  const char* names[] = {"ModifySQL", "InsertSQL", "DeleteSQL", "RefreshSQL"};
  for (int kind = 0; kind < kUpdateKindCount; ++kind) {
    const QStringList lines{QString("line one of %1").arg(kind), "line two"};
    ASSERT_TRUE(Write(*u, names[kind], lines));
    EXPECT_EQ(u->GetSQLIndex(kind)->Lines(), (std::vector<std::string>{lines[0].toStdString(), "line two"}));
    // Now the other direction: the list is changed directly and read as a property. The CR LF
    // separates two lines and belongs to neither.
    u->GetSQLIndex(kind)->SetText("changed\r\nagain");
    EXPECT_EQ(Read(*u, names[kind]).toStringList(), (QStringList{"changed", "again"}));
  }

  auto* query = new TKVRQuery(&module);
  // The pointer is wrapped as TDataSet*, the type that Read's result is unpacked as below, not as
  // the derived TKVRQuery*.
  ASSERT_TRUE(Write(*u, "DataSet", QVariant::fromValue<TDataSet*>(query)));
  EXPECT_EQ(u->DataSet(), query);
  EXPECT_EQ(Read(*u, "DataSet").value<TDataSet*>(), query);
  delete query;
  EXPECT_EQ(u->DataSet(), nullptr);
  EXPECT_EQ(Read(*u, "DataSet").value<TDataSet*>(), nullptr);

  // A sibling that watches the dataset go already sees the reference dropped.
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    TKVRUpdateSQL* u = nullptr;
    // Starts as true, so the check below also fails if the notification never arrives.
    bool sawDataSet = true;
    void Notification(TComponent*) override { sawDataSet = u->DataSet() != nullptr; }
  };
  auto* watched = new TKVRQuery(&module);
  u->SetDataSet(watched);
  auto* watcher = new TWatcher(&module);
  // Must be set before the dataset is deleted, because Notification dereferences it.
  watcher->u = u;
  watched->FreeNotification(watcher);
  delete watched;
  EXPECT_FALSE(watcher->sawDataSet);

  // A dataset owned elsewhere, destroyed with its own module.
  auto other = std::make_unique<TComponent>();
  u->SetDataSet(new TKVRTable(other.get()));
  other.reset();
  EXPECT_EQ(u->DataSet(), nullptr);
}

TEST(RuntimeComponents, PublishedPropertiesReadAndWrite) {
  TComponent module;
  auto* connection = new TKVRConnection(&module);
  const struct {
    const char* name;
    QVariant value;
  } connectionProps[] = {
      {"DriverName", QString("PostgreSQL")}, {"Database", QString("shop")}, {"HostName", QString("/run/pg")},
      {"Port", 5433}, {"UserName", QString("clerk")}, {"Params", QStringList{"sslmode=disable", "connect_timeout=5"}},
      {"Name", QString("Conn1")},
  };
  for (const auto& p : connectionProps) {
    ASSERT_TRUE(Write(*connection, p.name, p.value)) << p.name;
    EXPECT_EQ(Read(*connection, p.name), p.value) << p.name;
  }
  EXPECT_EQ(connection->Port(), 5433);
  EXPECT_EQ(connection->Params(), (std::vector<std::string>{"sslmode=disable", "connect_timeout=5"}));

  auto* query = new TKVRQuery(&module);
  ASSERT_TRUE(Write(*query, "SQL", QStringList{"SELECT *", "FROM \"Customer\""}));
  // Each line ends with CR LF in Text, the last one included.
  EXPECT_EQ(query->SQL()->Text(), "SELECT *\r\nFROM \"Customer\"\r\n");
  // The name is taken from the SQL just written, without its quotes.
  EXPECT_EQ(query->PSGetTableName(), "Customer");
  ASSERT_TRUE(Write(*query, "SQLConnection", QVariant::fromValue<TSQLConnection*>(connection)));
  EXPECT_EQ(query->SQLConnection(), connection);

  auto* table = new TKVRTable(&module);
  ASSERT_TRUE(Write(*table, "TableName", QString("sales.orders")));
  EXPECT_EQ(table->PSGetTableName(), "sales.orders");
  table->SetSQLConnection(connection);
  // Each part of a dotted name is quoted on its own; quoting the whole would name a single table
  // with a dot in it.
  EXPECT_EQ(table->MetadataSQL(), "SELECT * FROM \"sales\".\"orders\"");
  table->SetTableName("we\"ird");
  // A quote inside the name is doubled, so we"ird becomes "we""ird" and the identifier does not
  // end early.
  EXPECT_EQ(table->MetadataSQL(), "SELECT * FROM \"we\"\"ird\"");
  // The table is still attached to this connection, so the new driver name changes its quoting to
  // backticks, and now it is the backtick that gets doubled.
  connection->SetDriverName("MariaDB");
  table->SetTableName("odd`name");
  EXPECT_EQ(table->MetadataSQL(), "SELECT * FROM `odd``name`");

  auto* dataSet = new TKVRDataSet(&module);
  ASSERT_TRUE(Write(*dataSet, "CommandText", QString("SELECT a FROM [Big Table]")));
  EXPECT_EQ(dataSet->PSGetTableName(), "Big Table");
  // The command text comes back unchanged, brackets included; only the table name has them
  // removed.
  EXPECT_EQ(dataSet->MetadataSQL(), "SELECT a FROM [Big Table]");

  auto* proc = new TKVRStoredProc(&module);
  ASSERT_TRUE(Write(*proc, "StoredProcName", QString("do_it")));
  EXPECT_EQ(proc->StoredProcName(), "do_it");
  // A procedure name is not a table name, so the result stays empty although StoredProcName is
  // set.
  EXPECT_EQ(proc->PSGetTableName(), "");

  auto* processor = new TKVRSQLProcessor(&module);
  ASSERT_TRUE(Write(*processor, "Script", QStringList{"CREATE TABLE t (a INT);", "DROP TABLE t;"}));
  EXPECT_EQ(processor->Script()->Count(), 2);
  ASSERT_TRUE(Write(*processor, "SQLConnection", QVariant::fromValue<TSQLConnection*>(connection)));

  auto* events = new TKVREvents(&module);
  ASSERT_TRUE(Write(*events, "Events", QStringList{"order_added", "order_paid"}));
  EXPECT_EQ(Read(*events, "Events").toStringList(), (QStringList{"order_added", "order_paid"}));

  // References follow the connection when it goes.
  delete connection;
  EXPECT_EQ(query->SQLConnection(), nullptr);
  EXPECT_EQ(processor->SQLConnection(), nullptr);
}
}  // namespace
