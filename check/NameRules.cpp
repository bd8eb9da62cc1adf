/*
 * Judges whether a name can stand without quotes and words the reason when it cannot. IsPlainName
 * and UnquotedReason share the byte classes of the header, so the reason fits the verdict.
 * ReadsAsNumber settles a further case, names that start with a digit.
 */
#include "check/NameRules.h"

#include <algorithm>
#include <cctype>

bool IsPlainName(std::string_view name) {
  if (name.empty() || !IsWordStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsWordPart(static_cast<unsigned char>(c)); });
}

std::string UnquotedReason(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (IsDigit(static_cast<unsigned char>(name[0]))) return "it starts with a digit";
  for (char c : name) {
    if (IsWordPart(static_cast<unsigned char>(c))) continue;
    if (c == ' ') return "it holds a blank";
    if (c == '\t' || c == '\r' || c == '\n') return "it holds a line break or tab";
    return std::string("it holds the character ") + c;
  }
  // Reached when every byte is a word character and the first is no digit, as in $a, where the $
  // may not come first.
  return "it is not a plain name";
}

std::string StopText(char c) {
  if (c == ' ') return "the blank";
  if (c == '\t' || c == '\r' || c == '\n') return "the line break or tab";
  return std::string("the character ") + c;
}

bool ReadsAsNumber(std::string_view s) {
  auto all = [](std::string_view v, auto pred) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
  };
  if (all(s, IsDigit)) return true;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    return all(s.substr(2), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B'))
    return all(s.substr(2), [](unsigned char c) { return c == '0' || c == '1'; });
  // For 2e5 the e is at 1 with digits on both sides; 2e and 2e+5 fail, since an empty or signed
  // side is no run of digits.
  const std::size_t e = s.find_first_of("eE");
  return e != std::string_view::npos && e > 0 && all(s.substr(0, e), IsDigit) && all(s.substr(e + 1), IsDigit);
}
