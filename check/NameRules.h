#pragma once
// What a name has to be for an engine to read it unquoted, and the words that say why one is not:
// the tokenizer's word characters, which are what every engine here takes in an unquoted name
// (bytes beyond ASCII are letters of UTF-8 names to them, and each takes $ after the start).
#include <string>
#include <string_view>

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsWordStart(unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; }
inline bool IsWordPart(unsigned char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

inline bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Word characters alone, not starting with a digit: a keyword, or a parameter name that the
// binder reads whole without quotes (the tokenizer's :NAME).
bool IsPlainName(std::string_view name);

// Why an unquoted name is not read as the one name it is.
std::string UnquotedReason(std::string_view name);

// Where the binder stops reading an unquoted parameter name that goes on.
std::string StopText(char c);

// Where an engine takes a name that starts with a digit: unless it reads as a number.
bool ReadsAsNumber(std::string_view s);
