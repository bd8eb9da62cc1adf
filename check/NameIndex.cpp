/*
 * Fills the hash table that lookups probe once a name list is too long to scan, storing name
 * positions plus part of each hash.
 */
#include "check/NameIndex.h"

void TNameIndex::Build(TTable& table) const {
  table.built = true;
  if (names_.empty()) return;
  // A power of two at least twice the name count, so 9 names get 32 slots: the mask works, and
  // probing always meets an empty slot.
  std::size_t size = 8;
  while (size < names_.size() * 2) size *= 2;
  table.entries.assign(size, {});
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string_view name = names_[i];
    const std::uint64_t h = table.folded ? HashName<true>(name) : HashName<false>(name);
    const auto check = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      TSlot& slot = table.entries[at];
      if (slot.index == 0) {
        slot = {check, static_cast<std::uint32_t>(i + 1)};
        break;
      }
      const std::string_view other = names_[slot.index - 1];
      if (slot.check == check && (table.folded ? EqualNoCase(other, name) : other == name)) break;
    }
  }
}
