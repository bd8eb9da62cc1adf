/*
 * Supplies the defaults that an engine's own class starts from: the virtual methods here report
 * nothing, refuse nothing and leave the session untouched, so a derived class overrides just those
 * where its engine differs. Two protected helpers turn names and query rows into message text and
 * lists.
 */
#include "host/db/engines/TEngineEffects.h"

TEffectWordRules TEngineEffects::WordRules() const { return {}; }

bool TEngineEffects::ReachesOutside() const { return false; }

TRows TEngineEffects::ViewBodies(TEffectSession&, const std::set<std::string>&, const TEffectWords&) { return {}; }

std::vector<TEffectReason> TEngineEffects::Reasons(TEffectSession&, const TEffectWords&, const TDryRunOptions&) {
  return {};
}

void TEngineEffects::RefuseTablesWithoutTransactions(TEffectSession&, const std::vector<std::string>&,
                                                     const std::vector<TTableRef>&) {}

std::vector<std::string> TEngineEffects::RoleWarnings(TEffectSession&) { return {}; }

TEffectSnapshot TEngineEffects::Snapshot(TEffectSession&, const TEffectWords&) { return {}; }

std::string TEngineEffects::Listed(const std::vector<std::string>& items) {
  // Twelve items give the first ten, separated by commas, and then " and 2 more"; exactly ten give
  // no tail.
  constexpr std::size_t kShown = 10;
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > kShown) out += " and " + std::to_string(items.size() - kShown) + " more";
  return out;
}

std::vector<std::string> TEngineEffects::FirstColumn(const TRows& rows) {
  std::vector<std::string> out;
  // Each row must have at least one column.
  for (const auto& row : rows) out.push_back(row[0]);
  return out;
}
