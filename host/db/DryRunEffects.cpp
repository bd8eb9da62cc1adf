#include "host/db/DryRunEffects.h"

#include "check/SQLLexer.h"
#include "host/db/SQLCatalog.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {
using TEngine = TSQLConnection::TEngine;
using TReason = EDryRunRefused::TReason;

constexpr char kAllowTriggers[] = "--allow-triggers";
constexpr char kAllowVolatile[] = "--allow-volatile";
// PostgreSQL's NAMEDATALEN less one: no operator is longer.
constexpr std::size_t kLongestOperator = 63;
// Rounds of views inside views that are followed; each asks only for names new in it.
constexpr int kViewRounds = 8;
// Sequences read in one MariaDB statement.
constexpr std::size_t kSequencesPerQuery = 200;

bool OperatorCharacter(const std::string& text) {
  return text.size() == 1 && text[0] != '\0' && std::strchr("+-*/<>=~!@#%^&|`?", text[0]) != nullptr;
}

// MariaDB's built-in functions whose effect a rollback leaves in place or that wait outside any
// limit of the transaction: sequences, named locks, sleeping, the last insert id of the session.
// The engine has no catalog of its built-ins to ask.
constexpr const char* kMariaDBBuiltins[] = {"NEXTVAL",      "SETVAL",          "LASTVAL",          "GET_LOCK",
                                            "RELEASE_LOCK", "RELEASE_ALL_LOCKS", "SLEEP",          "BENCHMARK",
                                            "MASTER_POS_WAIT", "MASTER_GTID_WAIT", "SOURCE_POS_WAIT", "LAST_INSERT_ID"};

// A PostgreSQL array literal of texts, bound as one parameter: every element quoted.
std::string PgArray(const std::set<std::string>& values) {
  std::string out = "{";
  for (const std::string& v : values) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (const char ch : v) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}

// n MariaDB placeholders, or a NULL that matches nothing where there are none.
std::string Marks(std::size_t n) {
  if (n == 0) return "NULL";
  std::string marks;
  for (std::size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

void Append(std::vector<std::string>& params, const std::set<std::string>& values) {
  params.insert(params.end(), values.begin(), values.end());
}

// A list for a message, cut after a few.
std::string Listed(const std::vector<std::string>& items) {
  constexpr std::size_t kShown = 10;
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > kShown) out += " and " + std::to_string(items.size() - kShown) + " more";
  return out;
}

std::vector<std::string> FirstColumn(const TRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[0]);
  return out;
}

// The current user's and role's GRANTEE as information_schema writes them: 'user'@'host' and
// 'role'. A user name may hold "@"; the host cannot.
constexpr char kMariaDBGrantees[] =
    "(CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), "
    "'@', -1)) - 1), '''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), ''''), CONCAT('''', CURRENT_ROLE(), ''''))";
}  // namespace

TDryRunEffects::TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                               const std::string& tableText)
    : c_(connection), engine_(connection.Engine()) {
  const bool mariadb = engine_ == TEngine::MariaDB;
  const auto collect = [&](const std::string& sql, bool writes) {
    const std::vector<TSQLToken> tokens = TokenizeSQL(sql, mariadb);
    std::string run;
    std::size_t runEnd = 0;
    const auto flush = [&] {
      for (std::size_t i = 0; i < run.size(); ++i)
        for (std::size_t n = 1; n <= kLongestOperator && i + n <= run.size(); ++n) operators_.insert(run.substr(i, n));
      run.clear();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const TSQLToken& t = tokens[i];
      if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text)) {
        if (run.empty() || runEnd != t.begin) flush();
        run += t.text;
        runEnd = t.end;
        continue;
      }
      flush();
      if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
      std::vector<std::string> forms{t.text};
      if (t.kind == TSQLToken::Word && Lower(t.text) != t.text) forms.push_back(Lower(t.text));
      const bool call = i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(');
      // NEXT VALUE FOR s is MariaDB's NEXTVAL(s), and SETVAL's effect follows it.
      const bool nextValue = mariadb && t.IsWord("NEXT") && i + 2 < tokens.size() && tokens[i + 1].IsWord("VALUE") &&
                             tokens[i + 2].IsWord("FOR");
      for (const std::string& f : forms) {
        words_.insert(f);
        if (writes) written_.insert(f);
        if (call) calls_.insert(f);
      }
      if (nextValue) calls_.insert("NEXTVAL");
    }
    flush();
  };
  for (const TPreparedKind& p : statements) {
    if (p.verdict.refused) continue;
    collect(p.native.sql, !p.verdict.readOnly);
  }
  for (const TTableRef& ref : TableCandidates(tableText, engine_)) {
    if (!ref.schema.empty()) words_.insert(ref.schema);
    words_.insert(ref.table);
  }
  // Only PostgreSQL lets a user define operators.
  if (engine_ != TEngine::PostgreSQL) operators_.clear();
}

TRows TDryRunEffects::Rows(const std::string& sql, const std::vector<std::string>& params) {
  try {
    return NativeRows(engine_, c_.Connection(), sql, params, c_.Timeouts());
  } catch (const EEngineFailure& e) {
    c_.RaiseFailure("Reading the catalog for the dry run failed", e);
  }
}

// Views bring the names of their own bodies: functions they call, tables they write through.
void TDryRunEffects::ExpandThroughViews() {
  std::set<std::string> fresh = words_;
  for (int round = 0; round < kViewRounds && !fresh.empty(); ++round) {
    TRows bodies;
    if (engine_ == TEngine::PostgreSQL) {
      bodies = Rows("SELECT c.relname, pg_catalog.pg_get_viewdef(c.oid) FROM pg_catalog.pg_class c"
                    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                    " WHERE c.relkind = 'v' AND c.relname = ANY (CAST($1 AS text[]))"
                    " AND (pg_catalog.pg_table_is_visible(c.oid) OR n.nspname = ANY (CAST($2 AS text[])))",
                    {PgArray(fresh), PgArray(words_)});
    } else {
      std::vector<std::string> params(fresh.begin(), fresh.end());
      Append(params, words_);
      bodies = Rows("SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_NAME IN (" +
                        Marks(fresh.size()) + ") AND (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
                        Marks(words_.size()) + "))",
                    params);
    }
    fresh.clear();
    for (const auto& body : bodies) {
      const bool writes = written_.count(body[0]) > 0 || written_.count(Lower(body[0])) > 0;
      const std::vector<TSQLToken> tokens = TokenizeSQL(body[1], engine_ == TEngine::MariaDB);
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TSQLToken& t = tokens[i];
        if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text) && engine_ == TEngine::PostgreSQL) {
          operators_.insert(t.text);
          std::string run = t.text;
          for (std::size_t j = i + 1; j < tokens.size() && tokens[j].begin == tokens[j - 1].end &&
                                      tokens[j].kind == TSQLToken::Symbol && OperatorCharacter(tokens[j].text) &&
                                      run.size() < kLongestOperator;
               ++j)
            operators_.insert(run += tokens[j].text);
          continue;
        }
        if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
        const std::string name = t.kind == TSQLToken::Word ? Lower(t.text) : t.text;
        for (const std::string& f : {t.text, name}) {
          if (words_.insert(f).second) fresh.insert(f);
          if (writes) written_.insert(f);
          if (i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(')) calls_.insert(f);
        }
      }
    }
  }
}

// PostgreSQL: the relations the statements may write, as the catalog resolves the names, with
// the tables that a cascading foreign key, a partition or a view's base table adds.
void TDryRunEffects::FindWrittenRelations() {
  if (relationsRead_ || engine_ != TEngine::PostgreSQL) return;
  relationsRead_ = true;
  const TRows rows = Rows(
      "WITH RECURSIVE rel(oid) AS ("
      " SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
      " WHERE c.relname = ANY (CAST($1 AS text[])) AND c.relkind IN ('r', 'p', 'v', 'f')"
      " AND (pg_catalog.pg_table_is_visible(c.oid) OR n.nspname = ANY (CAST($2 AS text[])))"
      " UNION"
      " SELECT x.oid FROM rel CROSS JOIN LATERAL ("
      " SELECT k.conrelid AS oid FROM pg_catalog.pg_constraint k WHERE k.contype = 'f' AND k.confrelid = rel.oid"
      " AND (k.confdeltype IN ('c', 'n', 'd') OR k.confupdtype IN ('c', 'n', 'd'))"
      " UNION ALL SELECT i.inhrelid FROM pg_catalog.pg_inherits i WHERE i.inhparent = rel.oid"
      " UNION ALL SELECT d.refobjid FROM pg_catalog.pg_rewrite r JOIN pg_catalog.pg_depend d"
      " ON d.classid = CAST('pg_catalog.pg_rewrite' AS regclass) AND d.objid = r.oid"
      " AND d.refclassid = CAST('pg_catalog.pg_class' AS regclass)"
      " WHERE r.ev_class = rel.oid AND r.rulename = '_RETURN') x)"
      " SELECT c.oid FROM rel JOIN pg_catalog.pg_class c ON c.oid = rel.oid WHERE c.relkind IN ('r', 'p', 'v', 'f')",
      {PgArray(written_), PgArray(words_)});
  writtenOids_ = "{";
  for (const auto& row : rows) writtenOids_ += (writtenOids_.size() > 1 ? "," : "") + row[0];
  writtenOids_ += "}";
}

std::vector<TReason> TDryRunEffects::PostgreSQLReasons(const TDryRunOptions& options) {
  std::vector<TReason> reasons;
  FindWrittenRelations();
  if (!options.allowTriggers) {
    const TRows triggers =
        Rows("SELECT 'trigger ' || pg_catalog.quote_ident(t.tgname) || ' on ' || CAST(CAST(t.tgrelid AS regclass) AS text)"
             " FROM pg_catalog.pg_trigger t WHERE t.tgrelid = ANY (CAST($1 AS oid[])) AND NOT t.tgisinternal"
             " AND t.tgenabled <> 'D'"
             " UNION ALL SELECT 'rule ' || pg_catalog.quote_ident(r.rulename) || ' on ' ||"
             " CAST(CAST(r.ev_class AS regclass) AS text) FROM pg_catalog.pg_rewrite r"
             " WHERE r.ev_class = ANY (CAST($1 AS oid[])) AND r.rulename <> '_RETURN' AND r.ev_enabled <> 'D'"
             " ORDER BY 1",
             {writtenOids_});
    if (!triggers.empty())
      reasons.push_back({"the tables the statements write have triggers or rules, which may act outside the "
                         "transaction (write a file, move a sequence) where a rollback does not undo it: " +
                             Listed(FirstColumn(triggers)),
                         kAllowTriggers});
  }
  if (!options.allowVolatile) {
    // Every overload of a called name that the search path or a named schema reaches: which one
    // runs is the engine's choice at run time. Defaults and checks of written tables are
    // asked through their recorded dependencies.
    const TRows volatileOnes = Rows(
        "SELECT CAST(CAST(p.oid AS regprocedure) AS text) FROM pg_catalog.pg_proc p"
        " JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace"
        " WHERE p.proname = ANY (CAST($1 AS text[])) AND p.provolatile = 'v'"
        " AND (pg_catalog.pg_function_is_visible(p.oid) OR n.nspname = ANY (CAST($2 AS text[])))"
        " UNION SELECT 'operator ' || CAST(CAST(o.oid AS regoperator) AS text) FROM pg_catalog.pg_operator o"
        " JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace"
        " WHERE o.oprname = ANY (CAST($3 AS text[])) AND p.provolatile = 'v'"
        " AND (pg_catalog.pg_operator_is_visible(o.oid) OR n.nspname = ANY (CAST($2 AS text[])))"
        " UNION SELECT CAST(CAST(p.oid AS regprocedure) AS text) || ' (in a default or check of ' ||"
        " CAST(CAST(COALESCE(ad.adrelid, k.conrelid) AS regclass) AS text) || ')'"
        " FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_proc p ON p.oid = d.refobjid"
        " LEFT JOIN pg_catalog.pg_attrdef ad ON d.classid = CAST('pg_catalog.pg_attrdef' AS regclass) AND ad.oid = d.objid"
        " LEFT JOIN pg_catalog.pg_constraint k ON d.classid = CAST('pg_catalog.pg_constraint' AS regclass)"
        " AND k.oid = d.objid"
        " WHERE d.refclassid = CAST('pg_catalog.pg_proc' AS regclass) AND p.provolatile = 'v'"
        " AND COALESCE(ad.adrelid, k.conrelid) = ANY (CAST($4 AS oid[]))"
        " ORDER BY 1",
        {PgArray(calls_), PgArray(words_), PgArray(operators_), writtenOids_});
    if (!volatileOnes.empty())
      reasons.push_back({"the statements call functions or operators that PostgreSQL marks as volatile, which may act "
                         "outside the transaction (move a sequence, write a file, cancel another session) where a "
                         "rollback does not undo it: " +
                             Listed(FirstColumn(volatileOnes)),
                         kAllowVolatile});
  }
  return reasons;
}

std::vector<TReason> TDryRunEffects::MariaDBReasons(const TDryRunOptions& options) {
  std::vector<TReason> reasons;
  const std::string schemas = "DATABASE() OR %1 IN (" + Marks(words_.size()) + "))";
  const auto inSchemas = [&](const std::string& column) {
    std::string text = schemas;
    return " AND (" + column + " = " + text.replace(text.find("%1"), 2, column);
  };
  if (!options.allowTriggers) {
    std::vector<std::string> params(written_.begin(), written_.end());
    Append(params, words_);
    const TRows triggers = Rows("SELECT CONCAT(TRIGGER_SCHEMA, '.', TRIGGER_NAME, ' on ', EVENT_OBJECT_TABLE)"
                                " FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE IN (" +
                                    Marks(written_.size()) + ")" + inSchemas("EVENT_OBJECT_SCHEMA") + " ORDER BY 1",
                                params);
    if (!triggers.empty())
      reasons.push_back({"the tables the statements write have triggers, which may act outside the transaction "
                         "(write a file, move a sequence, change a table without transactions) where a rollback "
                         "does not undo it: " +
                             Listed(FirstColumn(triggers)),
                         kAllowTriggers});
    // information_schema.TRIGGERS shows a table's triggers only to those with the TRIGGER
    // privilege on it, at whatever level it was granted.
    const std::string grantees = kMariaDBGrantees;
    const TRows hidden = Rows(
        "SELECT CONCAT(t.TABLE_SCHEMA, '.', t.TABLE_NAME) FROM information_schema.TABLES t"
        " WHERE t.TABLE_NAME IN (" + Marks(written_.size()) + ")" + inSchemas("t.TABLE_SCHEMA") +
            " AND t.TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.USER_PRIVILEGES u WHERE u.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND u.GRANTEE IN " + grantees + ")"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.SCHEMA_PRIVILEGES s WHERE s.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND s.GRANTEE IN " + grantees + " AND (s.TABLE_SCHEMA = t.TABLE_SCHEMA OR t.TABLE_SCHEMA LIKE s.TABLE_SCHEMA))"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.TABLE_PRIVILEGES p WHERE p.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND p.GRANTEE IN " + grantees + " AND p.TABLE_SCHEMA = t.TABLE_SCHEMA AND p.TABLE_NAME = t.TABLE_NAME)"
            " ORDER BY 1",
        params);
    if (!hidden.empty())
      reasons.push_back({"the user has no TRIGGER privilege on tables the statements write, so MariaDB does not show "
                         "what their triggers do, and they run with their definer's rights: " +
                             Listed(FirstColumn(hidden)),
                         kAllowTriggers});
  }
  if (!options.allowVolatile) {
    std::vector<std::string> found;
    for (const std::string& call : calls_)
      for (const char* builtin : kMariaDBBuiltins)
        if (Upper(call) == builtin && std::find(found.begin(), found.end(), builtin) == found.end())
          found.push_back(builtin);
    std::sort(found.begin(), found.end());
    std::vector<std::string> params(calls_.begin(), calls_.end());
    Append(params, words_);
    const TRows routines = Rows("SELECT CONCAT(ROUTINE_SCHEMA, '.', ROUTINE_NAME) FROM information_schema.ROUTINES"
                                " WHERE ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_NAME IN (" +
                                    Marks(calls_.size()) + ")" + inSchemas("ROUTINE_SCHEMA") +
                                    " AND (IS_DETERMINISTIC <> 'YES' OR SQL_DATA_ACCESS = 'MODIFIES SQL DATA')"
                                    " ORDER BY 1",
                                params);
    if (!found.empty())
      reasons.push_back({"the statements call built-in functions whose effect a rollback does not undo (a sequence, "
                         "a named lock, a wait): " + Listed(found),
                         kAllowVolatile});
    if (!routines.empty())
      reasons.push_back({"the statements call stored functions that are not DETERMINISTIC or that MODIFY SQL DATA, "
                         "which may act outside the transaction: " +
                             Listed(FirstColumn(routines)),
                         kAllowVolatile});
  }
  return reasons;
}

void TDryRunEffects::RefuseOutsideEffects(const TDryRunOptions& options) {
  // SQLite's triggers and functions act inside its transaction; its journal undoes them.
  if (engine_ == TEngine::SQLite || (options.allowTriggers && options.allowVolatile)) return;
  ExpandThroughViews();
  const std::vector<TReason> reasons =
      engine_ == TEngine::PostgreSQL ? PostgreSQLReasons(options) : MariaDBReasons(options);
  if (reasons.empty()) return;
  std::string why;
  for (const TReason& r : reasons) why += (why.empty() ? "" : "; ") + r.text + " (" + r.flag + " runs it anyway)";
  throw EDryRunRefused(c_.FailureMessage("The dry run refuses to run", why), reasons);
}

std::vector<std::string> TDryRunEffects::RoleWarnings() {
  std::vector<std::string> warnings;
  if (engine_ == TEngine::PostgreSQL) {
    const TRows rows = Rows("SELECT r.rolname, r.rolsuper, pg_catalog.pg_has_role(r.oid, 'pg_write_server_files', 'MEMBER'),"
                            " pg_catalog.pg_has_role(r.oid, 'pg_execute_server_program', 'MEMBER')"
                            " FROM pg_catalog.pg_roles r WHERE r.rolname = current_user",
                            {});
    if (rows.empty()) return warnings;
    const auto& r = rows[0];
    std::vector<std::string> rights;
    if (CatalogTrue(r[1])) rights.push_back("is a superuser");
    else {
      if (CatalogTrue(r[2])) rights.push_back("is a member of pg_write_server_files");
      if (CatalogTrue(r[3])) rights.push_back("is a member of pg_execute_server_program");
    }
    if (!rights.empty()) {
      std::string said;
      for (const std::string& s : rights) said += (said.empty() ? "" : " and ") + s;
      warnings.push_back("The role " + r[0] + " " + said +
                         ", so what the dry run calls may write server files or run programs, which a rollback "
                         "does not undo; run it as a role with no more rights than the application's");
    }
  } else if (engine_ == TEngine::MariaDB) {
    const TRows rows = Rows(std::string("SELECT DISTINCT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES"
                                        " WHERE PRIVILEGE_TYPE IN ('FILE', 'SUPER') AND GRANTEE IN ") +
                                kMariaDBGrantees + " ORDER BY 1",
                            {});
    if (!rows.empty()) {
      std::string said;
      for (const auto& row : rows) said += (said.empty() ? "" : " and ") + row[0];
      warnings.push_back("The user has the " + said + " privilege" + (rows.size() > 1 ? "s" : "") +
                         ", so what the dry run calls may write server files or act beyond the transaction, which "
                         "a rollback does not undo; run it as a user with no more rights than the application's");
    }
  }
  return warnings;
}

TDryRunEffects::TSnapshot TDryRunEffects::Snapshot() {
  TSnapshot snapshot;
  switch (engine_) {
    case TEngine::SQLite:
      // sqlite_sequence is a table inside the transaction: the rollback restores it.
      break;
    case TEngine::PostgreSQL: {
      FindWrittenRelations();
      // One query for every sequence of the database; a default's sequence is the one its
      // expression depends on, an identity's the one that depends on its column.
      const TRows rows = Rows(
          "SELECT pg_catalog.format('%I.%I', n.nspname, c.relname), pg_catalog.has_sequence_privilege(c.oid, 'SELECT,USAGE'),"
          " CASE WHEN pg_catalog.has_sequence_privilege(c.oid, 'SELECT,USAGE')"
          " THEN pg_catalog.pg_sequence_last_value(CAST(c.oid AS regclass)) END,"
          " c.oid IN (SELECT d.refobjid FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_attrdef ad"
          " ON d.classid = CAST('pg_catalog.pg_attrdef' AS regclass) AND ad.oid = d.objid"
          " WHERE d.refclassid = CAST('pg_catalog.pg_class' AS regclass) AND ad.adrelid = ANY (CAST($1 AS oid[]))"
          " UNION ALL SELECT d.objid FROM pg_catalog.pg_depend d WHERE d.classid = CAST('pg_catalog.pg_class' AS regclass)"
          " AND d.refclassid = CAST('pg_catalog.pg_class' AS regclass) AND d.deptype IN ('a', 'i')"
          " AND d.refobjid = ANY (CAST($1 AS oid[])))"
          " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
          " WHERE c.relkind = 'S' AND NOT pg_catalog.pg_is_other_temp_schema(n.oid) ORDER BY 1",
          {writtenOids_});
      std::vector<std::string> unreadable;
      for (const auto& row : rows) {
        if (!CatalogTrue(row[1])) {
          unreadable.push_back(row[0]);
          continue;
        }
        snapshot.values.push_back({"sequence", row[0], row[2], CatalogTrue(row[3])});
      }
      if (!unreadable.empty())
        snapshot.unseen = "The dry run could not compare " + std::to_string(unreadable.size()) + " sequence" +
                          (unreadable.size() > 1 ? "s" : "") +
                          " that the role may not read, so a value one of them gave would go unseen: " +
                          Listed(unreadable);
      break;
    }
    case TEngine::MariaDB: {
      std::vector<std::string> params;
      Append(params, words_);
      const TRows tables = Rows("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, AUTO_INCREMENT FROM information_schema.TABLES"
                                " WHERE (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
                                    Marks(words_.size()) +
                                    ")) AND (TABLE_TYPE = 'SEQUENCE' OR AUTO_INCREMENT IS NOT NULL)"
                                    " ORDER BY TABLE_SCHEMA, TABLE_NAME",
                                params);
      const auto written = [&](const std::string& name) { return written_.count(name) || written_.count(Lower(name)); };
      // The sequences a written table's column defaults take from.
      std::vector<std::string> defaultParams(written_.begin(), written_.end());
      Append(defaultParams, words_);
      std::set<std::string> defaultWords;
      for (const auto& row : Rows("SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_NAME IN (" +
                                      Marks(written_.size()) + ") AND (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
                                      Marks(words_.size()) + ")) AND COLUMN_DEFAULT IS NOT NULL",
                                  defaultParams))
        for (const TSQLToken& t : TokenizeSQL(row[0], true))
          if (t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) defaultWords.insert(Lower(t.text));
      std::vector<std::pair<std::string, bool>> sequences;  // quoted name, taken by a default
      for (const auto& row : tables) {
        const std::string name = row[0] + "." + row[1];
        if (row[2] == "SEQUENCE") {
          sequences.emplace_back(QuoteIdentifier(row[0], "`") + "." + QuoteIdentifier(row[1], "`"),
                                 defaultWords.count(Lower(row[1])) > 0);
          snapshot.values.push_back({"sequence", name, {}, defaultWords.count(Lower(row[1])) > 0});
        } else {
          snapshot.values.push_back({"auto-increment", name, row[3], written(row[1])});
        }
      }
      // The next value the server has not handed out of its cache, and the last one this
      // session took: NEXTVAL inside the cache moves only the second, SETVAL the first.
      std::map<std::string, std::string> values;
      for (std::size_t from = 0; from < sequences.size(); from += kSequencesPerQuery) {
        std::string sql;
        for (std::size_t i = from; i < sequences.size() && i < from + kSequencesPerQuery; ++i) {
          const std::string& q = sequences[i].first;
          sql += (sql.empty() ? "" : " UNION ALL ") + std::string("SELECT ") + std::to_string(i) +
                 ", next_not_cached_value, PREVIOUS VALUE FOR " + q + " FROM " + q;
        }
        try {
          for (const auto& row : NativeRows(engine_, c_.Connection(), sql, {}, c_.Timeouts()))
            values[row[0]] = "(next uncached " + row[1] + ", last taken " + (row[2].empty() ? "none" : row[2]) + ")";
        } catch (const EEngineFailure& e) {
          if (e.Kind() != EEngineFailure::Failed) c_.RaiseFailure("Reading the sequences for the dry run failed", e);
          snapshot.unseen = std::string("The dry run could not read the sequences, so a value one of them gave would "
                                        "go unseen: ") + e.what();
        }
      }
      std::size_t s = 0;
      for (TValue& v : snapshot.values)
        if (v.kind == "sequence") v.value = values[std::to_string(s++)];
      break;
    }
  }
  return snapshot;
}

std::vector<TUndoneChange> TDryRunEffects::Compare(const TSnapshot& before, const TSnapshot& after) {
  std::map<std::pair<std::string, std::string>, const TValue*> later;
  for (const TValue& v : after.values) later[{v.kind, v.name}] = &v;
  std::vector<TUndoneChange> changes;
  for (const TValue& v : before.values) {
    const auto it = later.find({v.kind, v.name});
    if (it == later.end() || it->second->value == v.value) continue;
    changes.push_back({v.kind, v.name, v.value, it->second->value, v.columnDefault});
  }
  return changes;
}
