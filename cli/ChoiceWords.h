#pragma once
// The words that spell the generator's choices, for the request readers and the options alike.
#include "sqlgen/SQLGenerator.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

template <typename T>
using TChoiceWords = std::initializer_list<std::pair<const char*, T>>;
inline const TChoiceWords<TGenWhere> kWhereWords = {{"key", TGenWhere::Key}, {"all", TGenWhere::All}};
inline const TChoiceWords<TGenEngine> kEngineWords = {
    {"SQLite", TGenEngine::SQLite}, {"PostgreSQL", TGenEngine::PostgreSQL}, {"MariaDB", TGenEngine::MariaDB},
    {"Firebird", TGenEngine::Firebird}};

// The choice a word spells exactly, or none.
template <typename T>
std::optional<T> ChoiceOf(TChoiceWords<T> choices, std::string_view word) {
  for (const auto& [spelling, choice] : choices)
    if (word == spelling) return choice;
  return std::nullopt;
}
