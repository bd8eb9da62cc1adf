#pragma once
// A strict second look at JSON text that Qt's reader has accepted. Qt keeps the last of two equal
// keys of an object, reads a \u escape of half a surrogate pair into a text that no UTF-8 file
// can hold (it comes out as "?"), and takes an unknown escape such as \x for the letter itself:
// each changes what the file says without a word, so Kovrel's JSON readers refuse them.
#include <QByteArray>
#include <QJsonDocument>

#include <optional>
#include <string>

struct TJsonFault {
  enum class TKind { DuplicateKey, LoneSurrogate, BadEscape, Syntax };
  TKind Kind = TKind::Syntax;
  // Byte offset of the second key's opening quote, of the escape's backslash, or of the place
  // where text that is not JSON lost the scan.
  qsizetype Offset = 0;
  // The duplicate key, decoded to UTF-8, or the escape as it is written ("\ud800").
  std::string Text;
  // Where a duplicate key stood first.
  qsizetype FirstOffset = -1;
};

// Qt's reading of the text but for one quirk: Qt drops U+FEFF written as is at the start of a
// string without escapes, taking it for a byte order mark, so such a string is read as if the
// character were escaped. Qt's error, if any, goes to error with its offset in the text as given.
QJsonDocument ReadJsonDocument(const QByteArray& json, QJsonParseError* error);

// The first fault in text order, or none. The scan reads every string and the nesting but not
// the numbers and words between them; callers read the text with Qt first and report Qt's
// syntax errors, so a Syntax fault here is only a fallback. keys, when given, receives the
// number of object keys read, for checks against another reader. Linear in the text's size.
std::optional<TJsonFault> FindJsonFault(const QByteArray& json, qsizetype* keys = nullptr);

// What is wrong, without the place: `duplicate key "a" (first at line 1, column 2)`.
std::string JsonFaultText(const TJsonFault& fault, const QByteArray& json);

// "line L, column C" of a byte offset, both from 1, the column counted in bytes.
std::string JsonLineColumn(const QByteArray& json, qsizetype offset);

// Text taken from a file as a one-line message shows it: a NUL would cut the message short and
// a line break would split it, so control characters appear as their JSON escapes.
std::string ShownJsonText(const std::string& text);
