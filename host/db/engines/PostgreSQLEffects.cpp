/*
 * Finds out, before and around a dry run, what the statements could do on PostgreSQL that a
 * rollback leaves in place. The words picked out of the statements are bound as array parameters
 * and matched against pg_catalog, so the server resolves the names. Reasons and Snapshot share one
 * lookup of the written relations, made by whichever runs first and kept as an oid[] literal.
 * Reasons turns triggers, rules and volatile calls into refusals that an option can lift,
 * RoleWarnings reports what the current role may do on the server, and Snapshot records the
 * sequence values for a comparison.
 */
#include "host/db/engines/PostgreSQLClient.h"

#include "host/db/engines/TEngineEffects.h"
#include "text/TextUtil.h"

namespace {
using TReason = TEffectReason;

// A PostgreSQL array literal of texts, bound as one parameter: every element quoted.
std::string PgArray(const std::set<std::string>& values) {
  // For the values a and b"c this gives {"a","b\"c"}, and for an empty set {}, which ANY matches
  // against nothing. The quotes also keep a value such as NULL, or one with a comma or a brace, a
  // plain text element.
  std::string out = "{";
  for (const std::string& v : values) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (const char ch : v) {
      // Inside a quoted element only the quote and the backslash have a meaning of their own, so
      // these two get a backslash in front.
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}


// Triggers and rules, volatile functions and operators, sequences: what acts outside the
// transaction is read from pg_catalog, for the relations that the statements write.
class TPostgreSQLEffects : public TEngineEffects {
public:
  // Only PostgreSQL lets a user define operators.
  TEffectWordRules WordRules() const override { return {true, false}; }
  bool ReachesOutside() const override { return true; }
  TRows ViewBodies(TEffectSession& session, const std::set<std::string>& fresh, const TEffectWords& words) override;
  std::vector<TReason> Reasons(TEffectSession& session, const TEffectWords& words,
                               const TDryRunOptions& options) override;
  std::vector<std::string> RoleWarnings(TEffectSession& session) override;
  TEffectSnapshot Snapshot(TEffectSession& session, const TEffectWords& words) override;

private:
  // Fills writtenOids_ on the first call and returns at once on later ones. Each query that binds
  // writtenOids_ must come after it.
  void FindWrittenRelations(TEffectSession& session, const TEffectWords& words);

  bool relationsRead_ = false;
  // Not a usable array literal until FindWrittenRelations has run; after that it has at least the
  // two braces.
  std::string writtenOids_;  // the written relations as an oid[] literal
};

TRows TPostgreSQLEffects::ViewBodies(TEffectSession& session, const std::set<std::string>& fresh,
                                     const TEffectWords& words) {
  // Matches ordinary views (relkind 'v') by bare name. A view counts when the search path reaches
  // it or when its schema's name is among the statements' words, so one name can give several
  // rows, one for each schema.
  return session.Rows("SELECT c.relname, pg_catalog.pg_get_viewdef(c.oid) FROM pg_catalog.pg_class c"
              " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
              " WHERE c.relkind = 'v' AND c.relname = ANY (CAST($1 AS text[]))"
              " AND (pg_catalog.pg_table_is_visible(c.oid) OR n.nspname = ANY (CAST($2 AS text[])))",
              {PgArray(fresh), PgArray(words.words)});
}

// PostgreSQL: the relations the statements may write, as the catalog resolves the names, with
// the tables that a cascading foreign key, a partition or a view's base table adds.
void TPostgreSQLEffects::FindWrittenRelations(TEffectSession& session, const TEffectWords& words) {
  // Reasons and Snapshot both come through here, and the second call reuses the first result
  // without looking at its words argument. One object therefore serves one set of statements.
  if (relationsRead_) return;
  relationsRead_ = true;
  // Starts from the named relations and follows links until nothing new turns up. Say a statement
  // deletes from orders: items joins the set if its foreign key to orders cascades, then whatever
  // cascades from items. Only the actions c, n and d (cascade, set null, set default) write to the
  // referencing table, so other keys are not followed. UNION drops relations already found, which
  // ends the recursion on a table that references itself. A view adds all relations its _RETURN
  // rule depends on, so the set may hold more than is written.
  const TRows rows = session.Rows(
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
      {PgArray(words.written), PgArray(words.words)});
  writtenOids_ = "{";
  // A length above 1 means an element already follows the brace, so the comma goes between
  // elements only: 16384 and 16390 give {16384,16390}. No rows leave {}, and the later queries
  // then match no table.
  for (const auto& row : rows) writtenOids_ += (writtenOids_.size() > 1 ? "," : "") + row[0];
  writtenOids_ += "}";
}

std::vector<TReason> TPostgreSQLEffects::Reasons(TEffectSession& session, const TEffectWords& words,
                                                 const TDryRunOptions& options) {
  std::vector<TReason> reasons;
  // Comes before both checks, because the trigger query and the defaults part of the volatile
  // query bind writtenOids_.
  FindWrittenRelations(session, words);
  if (!options.allowTriggers) {
    // Leaves out what needs no permission: internal triggers, which the server makes for
    // constraints, disabled triggers and rules, and the _RETURN rule, which is merely how a view
    // is stored.
    const TRows triggers = session.Rows(
        "SELECT 'trigger ' || pg_catalog.quote_ident(t.tgname) || ' on ' || CAST(CAST(t.tgrelid AS regclass) AS text)"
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
  // One query with three parts: called functions by name, operators through the function that
  // implements them, and functions used in defaults or checks of the written tables. In the last
  // part a dependency row belongs either to a pg_attrdef or to a pg_constraint entry, so COALESCE
  // picks the table from whichever join matched, and rows that matched neither drop out.
  if (!options.allowVolatile) {
    // Every overload of a called name that the search path or a named schema reaches: which one
    // runs is the engine's choice at run time. Defaults and checks of written tables are
    // asked through their recorded dependencies.
    const TRows volatileOnes = session.Rows(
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
        " LEFT JOIN pg_catalog.pg_attrdef ad ON d.classid = CAST('pg_catalog.pg_attrdef' AS regclass) AND ad.oid = "
        "d.objid"
        " LEFT JOIN pg_catalog.pg_constraint k ON d.classid = CAST('pg_catalog.pg_constraint' AS regclass)"
        " AND k.oid = d.objid"
        " WHERE d.refclassid = CAST('pg_catalog.pg_proc' AS regclass) AND p.provolatile = 'v'"
        " AND COALESCE(ad.adrelid, k.conrelid) = ANY (CAST($4 AS oid[]))"
        " ORDER BY 1",
        {PgArray(words.calls), PgArray(words.words), PgArray(words.operators), writtenOids_});
    if (!volatileOnes.empty())
      reasons.push_back({"the statements call functions or operators that PostgreSQL marks as volatile, which may act "
                         "outside the transaction (move a sequence, write a file, cancel another session) where a "
                         "rollback does not undo it: " +
                             Listed(FirstColumn(volatileOnes)),
                         kAllowVolatile});
  }
  return reasons;
}

std::vector<std::string> TPostgreSQLEffects::RoleWarnings(TEffectSession& session) {
  std::vector<std::string> warnings;
  // Gives one row for the current role; the MEMBER test counts membership held through other roles
  // too.
  const TRows rows = session.Rows(
      "SELECT r.rolname, r.rolsuper, pg_catalog.pg_has_role(r.oid, 'pg_write_server_files', 'MEMBER'),"
      " pg_catalog.pg_has_role(r.oid, 'pg_execute_server_program', 'MEMBER')"
      " FROM pg_catalog.pg_roles r WHERE r.rolname = current_user",
      {});
  if (rows.empty()) return warnings;
  const auto& r = rows[0];
  std::vector<std::string> rights;
  // PostgreSQL treats a superuser as a member of every role, so the two memberships are named only
  // for other roles; otherwise the warning would list all three.
  if (CatalogTrue(r[1])) rights.push_back("is a superuser");
  else {
    if (CatalogTrue(r[2])) rights.push_back("is a member of pg_write_server_files");
    if (CatalogTrue(r[3])) rights.push_back("is a member of pg_execute_server_program");
  }
  if (!rights.empty()) {
    std::string said;
    // Two rights are joined to read "is a member of pg_write_server_files and is a member of
    // pg_execute_server_program".
    for (const std::string& s : rights) said += (said.empty() ? "" : " and ") + s;
    warnings.push_back("The role " + r[0] + " " + said +
                       ", so what the dry run calls may write server files or run programs, which a rollback "
                       "does not undo; run it as a role with no more rights than the application's");
  }
  return warnings;
}

TEffectSnapshot TPostgreSQLEffects::Snapshot(TEffectSession& session, const TEffectWords& words) {
  TEffectSnapshot snapshot;
  // The last column of the query below marks the sequences that belong to written tables, so the
  // relations must be known first.
  FindWrittenRelations(session, words);
  // One query for every sequence of the database; a default's sequence is the one its
  // expression depends on, an identity's the one that depends on its column.
  const TRows rows = session.Rows(
      "SELECT pg_catalog.format('%I.%I', n.nspname, c.relname), pg_catalog.has_sequence_privilege(c.oid, "
      "'SELECT,USAGE'),"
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
  // Sequences without the SELECT or USAGE privilege are collected here instead of failing the
  // snapshot. The CASE in the query keeps the server from reading their value.
  std::vector<std::string> unreadable;
  for (const auto& row : rows) {
    if (!CatalogTrue(row[1])) {
      unreadable.push_back(row[0]);
      continue;
    }
    // The last field is true when the sequence feeds a default or an identity column of a written
    // table. Sequences of other tables are recorded too, with false, since a function could move
    // them.
    snapshot.values.push_back({"sequence", row[0], row[2], CatalogTrue(row[3])});
  }
  // Left unset when every sequence could be read. One unreadable sequence is reported as "1
  // sequence", three as "3 sequences".
  if (!unreadable.empty())
    snapshot.unseen = "The dry run could not compare " + std::to_string(unreadable.size()) + " sequence" +
                      (unreadable.size() > 1 ? "s" : "") +
                      " that the role may not read, so a value one of them gave would go unseen: " +
                      Listed(unreadable);
  return snapshot;
}
}  // namespace

std::unique_ptr<TEngineEffects> TPostgreSQLClient::DryRunEffects() const {
  // Each call starts with no relations read, so nothing carries over from an earlier dry run.
  return std::make_unique<TPostgreSQLEffects>();
}
