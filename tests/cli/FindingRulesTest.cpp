// The rules the gate reports by: each kind of finding has a rule of its own, named after it, and
// no id stands for two rules, so that a CI system's history of a rule stays the same rule.
#include "cli/FindingRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
TEST(FindingRules, EachKindHasARuleOfItsOwnUnderAnIdOfItsOwn) {
  std::set<std::string> ids, names;
  for (const TFindingRule& rule : AllRules()) {
    EXPECT_TRUE(ids.insert(rule.id).second) << rule.id;
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
    EXPECT_EQ(&AllRules()[static_cast<std::size_t>(RuleIndex(rule))], &rule);
  }
  // A kind added to the enumeration without its row would take the row of the kind after it.
  const std::pair<TFindingKind, const char*> kinds[] = {
      {TFindingKind::EmptyStatements, "EmptyStatements"}, {TFindingKind::MissingColumn, "MissingColumn"},
      {TFindingKind::MissingTable, "MissingTable"},       {TFindingKind::EngineRefused, "EngineRefused"},
      {TFindingKind::DryRunNothingRan, "DryRunNothingRan"}};
  for (const auto& [kind, name] : kinds) EXPECT_STREQ(RuleOf(kind).name, name);
  const std::pair<TGateRule, const char*> gate[] = {{TGateRule::ConnectionFailed, "ConnectionFailed"},
                                                     {TGateRule::NotChecked, "NotChecked"},
                                                     {TGateRule::DatasetUnreadable, "DatasetUnreadable"},
                                                     {TGateRule::NothingToCheck, "NothingToCheck"}};
  for (const auto& [rule, name] : gate) EXPECT_STREQ(RuleOf(rule).name, name);
  EXPECT_EQ(AllRules().size(), static_cast<std::size_t>(TFindingKind::DryRunNothingRan) + 1 + std::size(gate));
}
}  // namespace
