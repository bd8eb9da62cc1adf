/*
 * Turns the bytes of a JSON request into a TGenRequest, or into one line of text saying what is
 * wrong and where. TDirectReader tries first and fills the request straight from the bytes; when
 * it gives up, its partial result is dropped and ReadDocument starts over from the same bytes
 * through a QJsonDocument and TRequestReader, which word the error. Both readers also report which
 * of three keys the request held, and Finish needs that to merge the command line's choices with
 * the request's own. The readers must agree on keys and values, since the caller cannot tell which
 * of them answered.
 */
#include "cli/GenerateRequest.h"

#include "cli/ChoiceWords.h"
#include "cli/Output.h"
#include "host/classes/StrictJson.h"
#include "text/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Which of the keys that an option may also give the request holds.
struct TGivenKeys {
  // Both readers fill this by position as {where, nullSafe, engine}, so the order of the members
  // matters. It exists because the request alone cannot tell a key that was given from one left at
  // its default.
  bool Where = false, NullSafe = false, Engine = false;
};

// A request that cannot be used: what is wrong, and where in the request.
struct TRequestError {
  // A path such as fields[1].name, or empty when the fault is in the request as a whole;
  // ReadDocument then leaves out the "Where: " prefix.
  QString Where;
  QString What;
};

// Walks a parsed document and stops at the first fault. Each helper records the fault in error_
// and returns false, and Read turns that into an empty result, so Error() means something only
// after Read has failed.
class TRequestReader {
public:
  std::optional<TGenRequest> Read(const QJsonDocument& document) {
    if (!document.isObject()) return Failed(QString(), "the request must be a JSON object");
    const QJsonObject root = document.object();
    // Keys are checked before values, so {"tabel": "T"} is reported as an unknown key "tabel" and
    // not as a missing "table".
    if (!KnownKeys(root,
                   {"table", "quoteString", "quoteTable", "quoteFields", "where", "nullSafe", "engine", "returning",
                    "fields"},
                   QString(), "a request"))
      return std::nullopt;
    // Optional keys that are absent leave the defaults of this fresh request in place.
    TGenRequest request;
    if (!RequiredString(root, "table", QString(), request.TableText)) return std::nullopt;
    if (!OptionalString(root, "quoteString", QString(), request.QuoteString)) return std::nullopt;
    if (!OptionalBool(root, "quoteTable", QString(), request.QuoteTable)) return std::nullopt;
    if (!OptionalBool(root, "quoteFields", QString(), request.QuoteFields)) return std::nullopt;
    if (!OptionalChoice(root, "where", kWhereWords, request.Where)) return std::nullopt;
    if (!OptionalBool(root, "nullSafe", QString(), request.NullSafe)) return std::nullopt;
    if (!OptionalChoice(root, "engine", kEngineWords, request.Engine)) return std::nullopt;
    if (!OptionalBool(root, "returning", QString(), request.Returning)) return std::nullopt;
    given_ = {root.contains("where"), root.contains("nullSafe"), root.contains("engine")};

    const QJsonValue fields = root.value("fields");
    if (fields.isUndefined()) return Failed("fields", "missing");
    if (!fields.isArray()) return Failed("fields", "must be an array, not " + JsonTypeName(fields));
    // An empty array is accepted here, as it is by the direct reader.
    const QJsonArray list = fields.toArray();
    request.Fields.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
      // Indexes count from 0, so a fault in the second field is reported at fields[1].
      const QString at = QStringLiteral("fields[%1]").arg(i);
      const QJsonValue item = list.at(i);
      if (!item.isObject()) return Failed(at, "must be an object, not " + JsonTypeName(item));
      const QJsonObject field = item.toObject();
      if (!KnownKeys(field, {"name", "key", "update", "generated", "assigned"}, at, "a field")) return std::nullopt;
      TGenField f;
      if (!RequiredString(field, "name", at, f.Name)) return std::nullopt;
      if (!OptionalBool(field, "key", at, f.Key)) return std::nullopt;
      if (!OptionalBool(field, "update", at, f.Update)) return std::nullopt;
      if (!OptionalBool(field, "generated", at, f.Generated)) return std::nullopt;
      if (!OptionalBool(field, "assigned", at, f.Assigned)) return std::nullopt;
      request.Fields.push_back(std::move(f));
    }
    return request;
  }

  const TRequestError& Error() const { return error_; }
  const TGivenKeys& Given() const { return given_; }

private:
  // Path("fields[1]", "name") gives fields[1].name; with an empty parent the key stands alone.
  static QString Path(const QString& parent, const char* key) {
    return parent.isEmpty() ? QString::fromLatin1(key) : parent + '.' + QLatin1String(key);
  }

  // Records the same fault as Fail but returns nullopt, so that Read can report and leave in one
  // statement.
  std::nullopt_t Failed(const QString& where, const QString& what) {
    Fail(where, what);
    return std::nullopt;
  }

  // Always returns false, so that a bool helper can return its result directly.
  bool Fail(const QString& where, const QString& what) {
    error_ = {where, what};
    return false;
  }

  // A misspelt key would otherwise be passed over, and its choice silently left at false.
  bool KnownKeys(const QJsonObject& object, std::initializer_list<const char*> known, const QString& parent,
                 const char* holder) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == QLatin1String(k); }))
        continue;
      // An empty key is shown as a pair of quotes; otherwise the message would have nothing to
      // point at.
      const QString key =
          it.key().isEmpty() ? QStringLiteral("\"\"") : QString::fromStdString(ShownJsonText(it.key().toStdString()));
      QStringList names;
      for (const char* k : known) names << QLatin1String(k);
      // Joins all names but the last with commas, giving "name, key, update, generated and
      // assigned". The wording needs at least two known names.
      const QString list = names.mid(0, names.size() - 1).join(", ") + " and " + names.last();
      return Fail(parent.isEmpty() ? key : parent + '.' + key,
                  QStringLiteral("unknown key; %1 has %2").arg(QLatin1String(holder), list));
    }
    return true;
  }

  bool RequiredString(const QJsonObject& object, const char* key, const QString& parent, std::string& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Undefined means that the key is absent. A JSON null is a present value and goes on to
    // String, which refuses it for its type.
    if (value.isUndefined()) return Fail(Path(parent, key), "missing");
    return String(value, key, parent, out);
  }

  bool OptionalString(const QJsonObject& object, const char* key, const QString& parent, std::string& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key counts as success and leaves out untouched.
    return value.isUndefined() || String(value, key, parent, out);
  }

  bool String(const QJsonValue& value, const char* key, const QString& parent, std::string& out) {
    if (!value.isString()) return Fail(Path(parent, key), "must be a string, not " + JsonTypeName(value));
    // toStdString gives UTF-8, the encoding that the direct reader also appends, so both readers
    // yield the same bytes for the same text.
    out = value.toString().toStdString();
    return true;
  }

  // A string that must be one of a few words, spelt exactly.
  template <typename T>
  bool OptionalChoice(const QJsonObject& object, const char* key, TChoiceWords<T> choices, T& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return true;
    // A value of another type and a string that is not among the words both fall through to the
    // one message below.
    if (value.isString()) {
      if (const std::optional<T> choice = ChoiceOf(choices, value.toString().toStdString())) {
        out = *choice;
        return true;
      }
    }
    QStringList words;
    for (const auto& [word, choice] : choices) words << '"' + QLatin1String(word) + '"';
    // Three words come out as "a", "b" or "c", each in quotes; like the list of keys, this needs
    // at least two.
    const QString wanted = words.mid(0, words.size() - 1).join(", ") + " or " + words.last();
    const QString got = value.isString()
                            ? '"' + QString::fromStdString(ShownJsonText(value.toString().toStdString())) + '"'
                            : JsonTypeName(value);
    // The key is used without a parent path, which fits only choices at the top level of the
    // request.
    return Fail(QLatin1String(key), "must be " + wanted + ", not " + got);
  }

  bool OptionalBool(const QJsonObject& object, const char* key, const QString& parent, bool& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return true;
    // Nothing is converted: 1 or "true" in quotes is refused.
    if (!value.isBool()) return Fail(Path(parent, key), "must be true or false, not " + JsonTypeName(value));
    out = value.toBool();
    return true;
  }

  TRequestError error_;
  TGivenKeys given_;
};

// Reads a request that is plainly well formed straight from its bytes into its fields, in one
// pass with nothing in between: Qt's document of a wide request takes several times the request's
// own bytes. It gives up on anything it does not read exactly as Qt would - a fault of any kind,
// a number or null, a byte order mark, a raw control character, UTF-8 that Qt might refuse - and
// leaves that request to the document reader, which gives a refused request its message.
class TDirectReader {
public:
  explicit TDirectReader(const QByteArray& data) : at_(data.constData()), end_(data.constData() + data.size()) {}

  const TGivenKeys& Given() const { return given_; }

  // Good for one call, since at_ is not rewound. Only blanks may follow the closing brace, and
  // Given() is meaningful only once this has succeeded.
  std::optional<TGenRequest> Read() {
    TGenRequest request;
    if (!Root(request)) return std::nullopt;
    Blanks();
    if (at_ != end_) return std::nullopt;
    return request;
  }

private:
  // One bit for each key, so that a single unsigned value can tell both whether a key came twice
  // and whether the required ones came at all.
  enum TRootKey : unsigned {
    kTable = 1u << 0,
    kQuoteString = 1u << 1,
    kQuoteTable = 1u << 2,
    kQuoteFields = 1u << 3,
    kWhere = 1u << 4,
    kNullSafe = 1u << 5,
    kEngine = 1u << 6,
    kFields = 1u << 7,
    kReturning = 1u << 8,
  };

  bool Root(TGenRequest& request) {
    Blanks();
    if (!Take('{')) return false;
    unsigned seen = 0;
    // The body runs before any test for a closing brace, so {} gives up at once, which loses
    // nothing because table and fields are required. A trailing comma fails too, as Key then finds
    // no opening quote.
    do {
      if (!Key()) return false;
      // key_ holds the decoded text, so a key spelt with escapes matches just as Qt's would.
      const unsigned which = key_ == "table"         ? kTable
                             : key_ == "quoteString" ? kQuoteString
                             : key_ == "quoteTable"  ? kQuoteTable
                             : key_ == "quoteFields" ? kQuoteFields
                             : key_ == "where"       ? kWhere
                             : key_ == "nullSafe"    ? kNullSafe
                             : key_ == "engine"      ? kEngine
                             : key_ == "fields"      ? kFields
                             : key_ == "returning"   ? kReturning
                                                     : 0u;
      // Gives up on an unknown key or a repeated one. On a second "table", seen already holds bit
      // 1, so seen & which is 1.
      if (which == 0 || (seen & which) != 0) return false;
      seen |= which;
      bool read = false;
      switch (which) {
        case kTable: read = String(request.TableText); break;
        case kQuoteString: read = String(request.QuoteString); break;
        case kQuoteTable: read = Bool(request.QuoteTable); break;
        case kQuoteFields: read = Bool(request.QuoteFields); break;
        case kNullSafe: read = Bool(request.NullSafe); break;
        case kWhere: read = Choice(kWhereWords, request.Where); break;
        case kEngine: read = Choice(kEngineWords, request.Engine); break;
        case kFields: read = Fields(request.Fields); break;
        case kReturning: read = Bool(request.Returning); break;
      }
      if (!read) return false;
    } while (Next());
    if (!Take('}')) return false;
    // Set only after the closing brace, from the keys seen, in the member order of TGivenKeys.
    given_ = {(seen & kWhere) != 0, (seen & kNullSafe) != 0, (seen & kEngine) != 0};
    return (seen & kTable) && (seen & kFields);
  }

  bool Fields(std::vector<TGenField>& fields) {
    if (!Take('[')) return false;
    Blanks();
    // The empty array must be caught here, because the loop below expects an object straight away.
    if (Take(']')) return true;
    do {
      Blanks();
      if (!Take('{')) return false;
      TGenField field;
      // These flags do for a field what seen does for the root: a second "name" finds named set,
      // matches no other branch and ends in the last else. named also enforces that the field has
      // a name.
      bool named = false, keyed = false, updated = false, generated = false, assigned = false;
      do {
        if (!Key()) return false;
        bool read;
        if (key_ == "name" && !named) {
          read = named = String(field.Name);
        } else if (key_ == "key" && !keyed) {
          read = keyed = Bool(field.Key);
        } else if (key_ == "update" && !updated) {
          read = updated = Bool(field.Update);
        } else if (key_ == "generated" && !generated) {
          read = generated = Bool(field.Generated);
        } else if (key_ == "assigned" && !assigned) {
          read = assigned = Bool(field.Assigned);
        } else {
          read = false;
        }
        if (!read) return false;
      } while (Next());
      if (!Take('}') || !named) return false;
      fields.push_back(std::move(field));
    } while (Next());
    return Take(']');
  }

  // A key and its colon, with the blanks around them; key_ holds the key.
  bool Key() {
    Blanks();
    if (!String(key_)) return false;
    Blanks();
    if (!Take(':')) return false;
    Blanks();
    return true;
  }

  // After a member: true past a comma; otherwise the closing bracket must follow.
  bool Next() {
    // Blanks are skipped even when no comma follows, so the caller can test for the closing
    // bracket right away.
    Blanks();
    return Take(',');
  }

  void Blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // Moves on only when the character matches, so a failed call can serve as a probe, as Fields
  // does for an empty array.
  bool Take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool Word(std::string_view word) {
    // The length is compared first so that memcmp stays inside the buffer. What follows the word
    // is not looked at: in truex the x is left for Next and then Take, which refuse it.
    if (static_cast<size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) return false;
    at_ += word.size();
    return true;
  }

  template <typename T>
  bool Choice(TChoiceWords<T> choices, T& out) {
    if (!String(word_)) return false;
    // An unknown word only makes this reader give up; the document reader then lists the words
    // that are allowed.
    const std::optional<T> choice = ChoiceOf(choices, word_);
    if (choice) out = *choice;
    return choice.has_value();
  }

  bool Bool(bool& out) {
    if (Word("true")) {
      out = true;
    } else if (Word("false")) {
      out = false;
    } else {
      return false;
    }
    return true;
  }

  // The UTF-16 code unit of a \u escape's four digits at the place, or -1.
  int CodeUnit(const char* p) const {
    if (end_ - p < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigit(p[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The length of the well-formed UTF-8 character at the place (neither overlong, nor a
  // surrogate, nor past U+10FFFF), or 0.
  size_t Utf8Length() const {
    // The caller must make sure that a byte is left at at_. The cast matters because char may be
    // signed, and bytes from 0x80 up would then compare as negative.
    const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(at_[i]); };
    const ptrdiff_t left = end_ - at_;
    const unsigned char lead = byte(0);
    const auto follows = [&](ptrdiff_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
      // The bound is tested before the byte is read, so a character cut off by the end of the data
      // gives 0.
      return i < left && byte(i) >= low && byte(i) <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      // After E0, a second byte below A0 would be an overlong form of a character that fits in two
      // bytes. After ED, one above 9F would encode a surrogate: ED A0 80 is D800.
      const bool second = lead == 0xE0 ? follows(1, 0xA0) : lead == 0xED ? follows(1, 0x80, 0x9F) : follows(1);
      return second && follows(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass the
      // last code point, as F4 90 80 80 is 110000 in hex.
      const bool second = lead == 0xF0 ? follows(1, 0x90) : lead == 0xF4 ? follows(1, 0x80, 0x8F) : follows(1);
      return second && follows(2) && follows(3) ? 4 : 0;
    }
    // Left over are stray continuation bytes, C0 and C1, which could only start overlong forms,
    // and F5 upwards, which lie past the Unicode range.
    return 0;
  }

  // A string from its opening quote to past its closing one, decoded into out.
  bool String(std::string& out) {
    // key_ and word_ are passed in again and again, so the previous text has to go first. After a
    // failure out may hold part of a string.
    out.clear();
    if (!Take('"')) return false;
    for (;;) {
      // Plain ASCII is gathered into a run and appended in one go; the run ends at a quote, a
      // backslash, a control character, a byte from 0x80 up or the end of the data.
      const char* run = at_;
      while (at_ != end_ && static_cast<unsigned char>(*at_) >= 0x20 && static_cast<unsigned char>(*at_) < 0x80 &&
             *at_ != '"' && *at_ != '\\')
        ++at_;
      out.append(run, static_cast<size_t>(at_ - run));
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c >= 0x80) {
        const size_t length = Utf8Length();
        if (length == 0) return false;
        out.append(at_, length);
        at_ += length;
        continue;
      }
      // Only a control character or a backslash gets this far. The second test guarantees that
      // at_[1] may be read below.
      if (c != '\\' || end_ - at_ < 2) return false;
      // The two tables run in parallel: n is at index 5 of kSimple, and index 5 of kMeans is the
      // line feed. The search length of 8 leaves out the terminating zero.
      static constexpr char kSimple[] = "\"\\/bfnrt";
      static constexpr char kMeans[] = "\"\\/\b\f\n\r\t";
      if (const void* simple = at_[1] ? std::memchr(kSimple, at_[1], 8) : nullptr) {
        out += kMeans[static_cast<const char*>(simple) - kSimple];
        at_ += 2;
        continue;
      }
      if (at_[1] != 'u') return false;
      const int unit = CodeUnit(at_ + 2);
      // Besides bad digits, this refuses a low surrogate that no high one precedes.
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      // Six bytes: the backslash, the u and four digits.
      at_ += 6;
      char32_t code = static_cast<char32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A missing second escape and one with bad digits both give -1, which the range test on
        // the next line refuses along with any unit that is not a low surrogate.
        const int low = end_ - at_ >= 2 && at_[0] == '\\' && at_[1] == 'u' ? CodeUnit(at_ + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return false;
        // Each half carries ten bits. For D83D and DE00 this is 10000 + F400 + 200 = 1F600 in hex.
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        at_ += 6;
      }
      AppendUtf8(out, code);
    }
  }

  // The next unread byte and the end of the caller's data. Nothing is copied, so the byte array
  // must outlive the reader and stay unchanged while it reads.
  const char* at_;
  const char* end_;
  // Reused for every key and choice, so that reading them allocates nothing.
  std::string key_;
  std::string word_;
  TGivenKeys given_;
};

// Line and column (both from 1) of a byte offset, for pointing into the request.
QString Position(const QByteArray& data, qsizetype offset) { return QString::fromStdString(JsonLineColumn(data, offset)); }

}  // namespace

QString RequestTooLargeText() {
  return QStringLiteral("the request is larger than %1 MB, the most a request may hold").arg(kMaxRequestSize / (1024 * 1024));
}

namespace {

template <typename T>
QString Spelling(TChoiceWords<T> words, T choice) {
  // The reverse of ChoiceOf, for messages; the first word with the value wins, and a value without
  // a word gives an empty string.
  for (const auto& [word, value] : words)
    if (value == choice) return QLatin1String(word);
  return QString();
}

// The request with what the options chose: an option and the request's key for the same thing
// must agree, and nullSafe needs the engine from one or the other.
TGenerateRequestResult Finish(std::optional<TGenRequest> request, const TGivenKeys& given,
                              const TGenerateChoices& choices) {
  // The request must hold a value, as it is not tested here. r refers into it and must not be used
  // once it is moved into the result at the end.
  TGenRequest& r = *request;
  // Words a conflict, for example: nullSafe: false, but the option --null-safe says otherwise.
  const auto disagree = [](const char* key, const QString& option, const QString& value) {
    return TGenerateRequestResult{std::nullopt, QStringLiteral("%1: %2, but the option %3 says otherwise; give one "
                                                               "of the two, or make them agree")
                                                    .arg(QLatin1String(key), value, option)};
  };
  // In each of these blocks a key and an option that say the same thing pass. The engine rule is
  // tested only after all three merges, so --engine can supply what a nullSafe in the request
  // needs.
  if (choices.Where) {
    if (given.Where && r.Where != *choices.Where)
      return disagree("where", "--where " + Spelling(kWhereWords, *choices.Where), '"' + Spelling(kWhereWords, r.Where) + '"');
    r.Where = *choices.Where;
  }
  if (choices.NullSafe) {
    // Looks at given as well, because r.NullSafe may be false merely through its default, and that
    // is no conflict.
    if (given.NullSafe && !r.NullSafe) return disagree("nullSafe", "--null-safe", "false");
    r.NullSafe = true;
  }
  if (choices.Engine) {
    if (given.Engine && r.Engine != *choices.Engine)
      return disagree("engine", "--engine " + Spelling(kEngineWords, *choices.Engine), '"' + Spelling(kEngineWords, r.Engine) + '"');
    r.Engine = *choices.Engine;
  }
  // The engines spell NULL-safe equality in three ways; a guess would be wrong on the others.
  if (r.NullSafe && r.Engine == TGenEngine::Unspecified && choices.NullSafe)
    return {std::nullopt, QStringLiteral("--null-safe needs the engine: --engine SQLite, PostgreSQL, MariaDB or Firebird, or "
                                         "\"engine\" in the request")};
  // Here the option was not given, so nullSafe came from the request, and the message names the
  // request's keys instead of the options.
  if (r.NullSafe && r.Engine == TGenEngine::Unspecified)
    return {std::nullopt, QStringLiteral("engine: missing; nullSafe needs the engine: \"SQLite\", \"PostgreSQL\", "
                                         "\"MariaDB\" or \"Firebird\"")};
  return {std::move(request), QString()};
}

TGenerateRequestResult ReadDocument(const QByteArray& data, const TGenerateChoices& choices) {
  // Tested here as well as in ParseGenerateRequest, because ParseGenerateRequestDocument comes
  // here directly.
  if (data.size() > kMaxRequestSize) return {std::nullopt, RequestTooLargeText()};
  // Data of nothing but white space gets its own message instead of a parser's complaint about a
  // position.
  if (data.trimmed().isEmpty()) return {std::nullopt, QStringLiteral("the request is empty")};
  QJsonParseError parseError;
  const QJsonDocument document = ReadJsonDocument(data, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return {std::nullopt, Position(data, parseError.offset) + ": not JSON: " + parseError.errorString()};
  // Qt keeps the last of two equal keys and reads a lone surrogate escape into a name that
  // comes out as "?": a request means what it says or is refused.
  if (const std::optional<TJsonFault> fault = FindJsonFault(data))
    return {std::nullopt, Position(data, fault->Offset) + ": " + QString::fromStdString(JsonFaultText(*fault, data))};
  // Runs only on text that has passed both the parser and FindJsonFault, so its faults concern
  // keys and values and are located by path instead of line and column.
  TRequestReader reader;
  std::optional<TGenRequest> request = reader.Read(document);
  if (!request) {
    // Refers into reader, which lives until the message is built.
    const TRequestError& e = reader.Error();
    return {std::nullopt, (e.Where.isEmpty() ? QString() : e.Where + ": ") + e.What};
  }
  return Finish(std::move(request), reader.Given(), choices);
}

}  // namespace

TGenerateRequestResult ParseGenerateRequest(const QByteArray& data, const TGenerateChoices& choices) {
  // Tested before either reader runs, so an oversized request costs no parsing.
  if (data.size() > kMaxRequestSize) return {std::nullopt, RequestTooLargeText()};
  TDirectReader direct(data);
  // Once the direct reader succeeds, what Finish says is final: a conflict with an option is
  // returned and not tried again through the document.
  if (std::optional<TGenRequest> request = direct.Read()) return Finish(std::move(request), direct.Given(), choices);
  return ReadDocument(data, choices);
}

std::optional<TGenRequest> ReadPlainGenerateRequest(const QByteArray& data) {
  TDirectReader direct(data);
  std::optional<TGenRequest> request = direct.Read();
  if (!request) return std::nullopt;
  // With no choices Finish can refuse only nullSafe without an engine. Its message is dropped
  // here, so an empty result may mean either that refusal or that the direct reader gave up.
  return Finish(std::move(request), direct.Given(), {}).Request;
}

// Passes no choices, so the request's own keys stand as they were read.
TGenerateRequestResult ParseGenerateRequestDocument(const QByteArray& data) { return ReadDocument(data, {}); }
