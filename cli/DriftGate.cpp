#include "cli/DriftGate.h"

#include "cli/ModuleLines.h"
#include "cli/Output.h"
#include "host/classes/EventDispatch.h"
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "host/db/ScriptDatabase.h"
#include "host/db/StatementCheck.h"
#include "runtime/RuntimeClasses.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <tuple>

bool TGateOutcome::HasError() const {
  return std::any_of(results.begin(), results.end(),
                     [](const TGateResult& r) { return r.severity == TSeverity::Error; });
}

int TGateOutcome::ExitStatus() const { return Failed() ? kExitFailed : HasError() ? kExitFinding : kExitOk; }

namespace {

// One open connection for each database and login that the modules name. Modules of one
// application name the same database again and again; opening it once per module would cost
// more than checking its components.
class TConnectionPool {
public:
  // The shared connection with the settings of `own`; its failure to open, when it had one.
  TSQLConnection& For(const TSQLConnection& own, std::optional<std::string>& failure) {
    TEntry& entry = entries_[KeyOf(own)];
    if (!entry.connection) {
      entry.connection = std::make_unique<TKVRConnection>();
      TSQLConnection& c = *entry.connection;
      c.SetWording(TWording::CommandLine);
      c.SetKeepPasswordAfterClose(false);
      try {
        c.SetDriverName(own.DriverName());
        // Without a module above it, a relative SQLite file would be taken from the current folder.
        c.SetDatabase(LocalFile(own) ? own.DatabaseFilePath().toStdString() : own.Database());
        c.SetHostName(own.HostName());
        c.SetPort(own.Port());
        c.SetUserName(own.UserName());
        c.SetParams(own.Params());
        c.Open();
      } catch (...) {
        entry.failure = ErrorMessage(std::current_exception());
      }
    }
    failure = entry.failure;
    return *entry.connection;
  }

  // A connection that broke while it was used is not tried again: each try would wait out the
  // connect limit once more.
  void MarkFailed(const TSQLConnection& connection, const std::string& why) {
    for (auto& [key, entry] : entries_)
      if (entry.connection.get() == &connection) entry.failure = why;
  }

private:
  using TKey = std::tuple<int, std::string, std::string, int, std::string, std::vector<std::string>>;
  struct TEntry {
    std::unique_ptr<TKVRConnection> connection;
    std::optional<std::string> failure;
  };
  // A database file on this machine, named relative to its module's folder or not.
  static bool LocalFile(const TSQLConnection& c) { return c.Traits().databaseIsFile && c.HostName().empty(); }
  static TKey KeyOf(const TSQLConnection& c) {
    return {static_cast<int>(c.Engine()), LocalFile(c) ? c.DatabaseFilePath().toStdString() : c.Database(),
            c.HostName(), c.Port(), c.UserName(), c.Params()};
  }
  std::map<TKey, TEntry> entries_;
};

// What reading the dataset's fields leaves the check to stand on. Without the fields, a
// parameter names no field whatever it says: those findings would only hide the ones that count.
bool NeedsFields(TFindingKind kind) {
  switch (kind) {
    case TFindingKind::UnknownParameter:
    case TFindingKind::ParameterCase:
    case TFindingKind::ParameterCutShort:
    case TFindingKind::ColonNotParameter:
    case TFindingKind::OldValueInInsert:
      return true;
    default:
      return false;
  }
}

class TGateRun {
public:
  explicit TGateRun(const TConnectionOverrides& overrides) : overrides_(overrides) {}

  void Module(const QString& file) {
    ++outcome_.modules;
    file_ = file.toStdString();
    std::unique_ptr<TComponent> module;
    try {
      TModuleFileStamp stamp;
      module = ReadModuleFile(file_, FindRuntimeClass, &stamp);
      lines_ = ReadLines(file, stamp);
    } catch (...) {
      ++outcome_.notChecked;
      ModuleResult(TGateRule::NotChecked, TSeverity::Error, ErrorMessage(std::current_exception()));
      return;
    }
    std::vector<TKVRUpdateSQL*> updates;
    for (int i = 0; i < module->ComponentCount(); ++i)
      if (auto* update = qobject_cast<TKVRUpdateSQL*>(module->Components(i))) updates.push_back(update);
    if (updates.empty()) {
      ModuleResult(TGateRule::NothingToCheck, TSeverity::Note,
                   "The module holds no update-SQL component, so nothing in it was checked.");
      return;
    }
    SetUpModuleConnections(*module);
    std::string setUp;
    try {
      for (int i = 0; i < module->ComponentCount(); ++i)
        if (auto* connection = qobject_cast<TSQLConnection*>(module->Components(i))) overrides_.ApplyTo(*connection);
      CreateMissingDatabases(*module);
    } catch (...) {
      setUp = ErrorMessage(std::current_exception());
    }
    for (TKVRUpdateSQL* update : updates) {
      if (!setUp.empty()) {
        NotChecked(*update, TGateRule::ConnectionFailed, setUp);
        continue;
      }
      try {
        Component(*update);
      } catch (...) {
        NotChecked(*update, TGateRule::NotChecked, ErrorMessage(std::current_exception()));
      }
    }
  }

  TGateOutcome Take() { return std::move(outcome_); }

private:
  static std::unordered_map<std::string, TComponentLines> ReadLines(const QString& file,
                                                                    const TModuleFileStamp& stamp) {
    QFile f(file);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.read(kMaxModuleFileSize + 1);
    // Lines read from other bytes than the module would point next to the statements.
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != stamp.Hash)
      throw TCommandError{file + ": the file changed while it was read"};
    return ModuleLines(bytes);
  }

  const TComponentLines& LinesOf(const TKVRUpdateSQL& update) {
    static const TComponentLines none;
    const auto it = lines_.find(update.Name());
    return it == lines_.end() ? none : it->second;
  }

  void ModuleResult(TGateRule rule, TSeverity severity, std::string message) {
    TGateResult r;
    r.file = file_;
    r.severity = severity;
    r.message = std::move(message);
    r.rule = &RuleOf(rule);
    outcome_.results.push_back(std::move(r));
  }

  void ComponentResult(const TKVRUpdateSQL& update, TGateRule rule, std::string message) {
    TGateResult r;
    r.file = file_;
    r.component = update.Name();
    r.fileLine = LinesOf(update).component;
    r.message = std::move(message);
    r.rule = &RuleOf(rule);
    outcome_.results.push_back(std::move(r));
  }

  void NotChecked(const TKVRUpdateSQL& update, TGateRule rule, const std::string& why) {
    ++outcome_.notChecked;
    ComponentResult(update, rule, "The component was not checked: " + why);
  }

  // The component's dataset on the shared connection for its database.
  TSQLConnection* Shared(TDataSet& dataSet, std::optional<std::string>& failure) {
    TSQLConnection& own = dataSet.RequireConnection();
    if (const auto* pooled = qobject_cast<TKVRConnection*>(&own); pooled && !pooled->Owner()) {
      pool_.For(own, failure);  // already shared: only its state is wanted
      return &own;
    }
    TSQLConnection& shared = pool_.For(own, failure);
    dataSet.SetSQLConnection(&shared);
    return &shared;
  }

  void Component(TKVRUpdateSQL& update) {
    const std::string table = UpdateSQLTable(update);
    TDataSet& dataSet = *update.DataSet();
    std::optional<std::string> failure;
    TSQLConnection& connection = *Shared(dataSet, failure);
    if (failure) return NotChecked(update, TGateRule::ConnectionFailed, *failure);

    TCheckRequest request;
    bool fieldsRead = true;
    try {
      request = CheckRequestFor(dataSet, table);
    } catch (const EDatabaseError& e) {
      if (!connection.Connected()) return Lost(update, connection, e.what());
      // The table the dataset read may be gone or changed: the statements are still checked
      // against what the catalog tells of it, which is what shows where they break.
      fieldsRead = false;
      ComponentResult(update, TGateRule::DatasetUnreadable,
                      "The fields of " + dataSet.Name() + " could not be read, so the parameters were not checked: " +
                          e.what());
      request = TableRequest(connection, table);
    }
    TakeStatements(update, request);
    TCheckOutcome checked;
    try {
      checked = CheckRequest(connection, request, table, false);
    } catch (const EDatabaseError& e) {
      if (!connection.Connected()) return Lost(update, connection, e.what());
      throw;
    }
    ++outcome_.checked;
    const TComponentLines& lines = LinesOf(update);
    for (TFinding& f : checked.findings) {
      if (!fieldsRead && NeedsFields(f.kind)) continue;
      TGateResult r;
      r.file = file_;
      r.component = update.Name();
      r.statement = f.statement;
      r.line = f.line;
      r.column = f.column;
      r.fileLine = lines.FileLine(f.statement, f.line);
      r.severity = f.severity;
      r.message = std::move(f.message);
      r.rule = &RuleOf(f.kind);
      outcome_.results.push_back(std::move(r));
    }
  }

  // What the catalog tells of the table, without the dataset: no fields, and the key that the
  // table's own keys give, when it still has one.
  static TCheckRequest TableRequest(TSQLConnection& connection, const std::string& table) {
    TCheckRequest request;
    request.quoteString = connection.QuoteString();
    request.dialect = EngineDialect(connection.Engine());
    request.wording = connection.Wording();
    request.reservedWords = ReservedWords(connection.Engine(), &connection);
    request.table = ReadTableFacts(connection, table);
    if (request.table.known) request.keys = ChooseKey(request.table).columns;
    return request;
  }

  void Lost(const TKVRUpdateSQL& update, const TSQLConnection& connection, const std::string& why) {
    pool_.MarkFailed(connection, why);
    NotChecked(update, TGateRule::ConnectionFailed, why);
  }

  const TConnectionOverrides& overrides_;
  TConnectionPool pool_;
  TGateOutcome outcome_;
  std::string file_;
  std::unordered_map<std::string, TComponentLines> lines_;
};

}  // namespace

TGateOutcome RunDriftGate(const QStringList& files, const TConnectionOverrides& overrides) {
  TGateRun run(overrides);
  for (const QString& file : files) run.Module(file);
  return run.Take();
}
