#pragma once
// Names found as an engine compares them, byte for byte or ignoring ASCII letter case, at a cost
// that stays flat however many names a statement holds.
#include "text/TextUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// ASCII capitals of eight bytes at once made small; other bytes stay.
inline std::uint64_t LowerEight(std::uint64_t x) {
  const std::uint64_t low7 = x & 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit set from 'A' on
  const std::uint64_t pastZ = low7 + 0x2525252525252525ull;     // high bit set after 'Z'
  const std::uint64_t capital = atLeastA & ~pastZ & ~x & 0x8080808080808080ull;
  return x | (capital >> 2);
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y && LowerEight(x) != LowerEight(y)) return false;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// Eight bytes at a time: the check looks up every name of statements that may hold 100,000.
template <bool Fold>
std::uint64_t HashName(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull * (s.size() + 1);
  auto mix = [&h](std::uint64_t x) {
    if (Fold) x = LowerEight(x);
    h = (h ^ x) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    mix(x);
  }
  if (i < s.size()) {
    std::uint64_t x = 0;
    std::memcpy(&x, s.data() + i, s.size() - i);
    mix(x);
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Names found as the engine compares them: byte for byte, or ignoring ASCII letter case. One
// open-addressed table each, built on first use; the names must outlive the index.
class TNameIndex {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  void Add(std::string_view name) { names_.push_back(name); }
  void Reserve(std::size_t n) { names_.reserve(n); }
  bool Empty() const { return names_.empty(); }
  std::string_view Name(std::size_t index) const { return names_[index]; }

  std::size_t Exact(std::string_view name) const {
    return Find(exact_, [&] { return HashName<false>(name); }, [&](std::string_view n) { return n == name; });
  }
  // A name that equals the text in lower case, as an engine that folds to lower case reads an
  // unquoted name.
  std::size_t ExactLowered(std::string_view text) const {
    return Find(exact_, [&] { return HashName<true>(text); }, [&](std::string_view n) {
      if (n.size() != text.size()) return false;
      for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] != LowerChar(text[i])) return false;
      return true;
    });
  }
  // The same for an engine that folds to upper case. A name stored in capitals hashes apart
  // from its folded form, so the capitals are hashed.
  std::size_t ExactUppered(std::string_view text) const {
    return Find(exact_, [&] { return HashName<false>(Upper(text)); }, [&](std::string_view n) {
      if (n.size() != text.size()) return false;
      for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] != UpperChar(text[i])) return false;
      return true;
    });
  }
  std::size_t Folded(std::string_view text) const {
    return Find(folded_, [&] { return HashName<true>(text); }, [&](std::string_view n) { return EqualNoCase(n, text); });
  }

private:
  // A key of a few fields is looked through faster than hashed.
  static constexpr std::size_t kFewNames = 8;
  static constexpr std::size_t kAhead = 4;

  struct TSlot {
    std::uint32_t check = 0;
    std::uint32_t index = 0;  // 1-based; 0 for an empty slot
  };
  struct TTable {
    bool built = false;
    bool folded = false;
    std::vector<TSlot> entries;
  };

  // Statements name the fields in the order of the field list, leaving out the few that carry
  // no mark, and each list of a statement starts again from the top: the names just after the
  // last one found, then the first few, are tried before any hashing.
  template <class THash, class TEqual>
  std::size_t Find(TTable& table, THash hash, TEqual equal) const {
    for (const std::size_t from : {next_, std::size_t{0}}) {
      for (std::size_t i = from; i < names_.size() && i < from + kAhead; ++i) {
        if (equal(names_[i])) {
          next_ = i + 1;
          return i;
        }
      }
    }
    if (names_.size() <= kFewNames) {
      for (std::size_t i = 0; i < names_.size(); ++i)
        if (equal(names_[i])) return i;
      return npos;
    }
    const std::size_t found = Probe(table, hash(), equal);
    if (found != npos) next_ = found + 1;
    return found;
  }

  template <class TEqual>
  std::size_t Probe(TTable& table, std::uint64_t h, TEqual equal) const {
    if (!table.built) Build(table);
    if (table.entries.empty()) return npos;
    const std::size_t mask = table.entries.size() - 1;
    const auto check = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const TSlot& slot = table.entries[at];
      if (slot.index == 0) return npos;
      if (slot.check == check && equal(names_[slot.index - 1])) return slot.index - 1;
    }
  }

  // The first of several names that compare equal wins.
  void Build(TTable& table) const;


  std::vector<std::string_view> names_;
  mutable std::size_t next_ = 0;
  mutable TTable exact_{false, false, {}};
  mutable TTable folded_{false, true, {}};
};
