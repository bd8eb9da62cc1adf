#include "host/classes/StrictJson.h"

#include "text/TextUtil.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool EndsWord(char c) { return IsBlank(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"'; }

class TScanner {
public:
  explicit TScanner(const QByteArray& json) : p_(json.constData()), n_(json.size()) {}

  std::optional<TJsonFault> Run() {
    // Qt's reader takes a byte order mark before the text; so does this scan.
    if (n_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') at_ = 3;
    enum class TState { Value, KeyOrEnd, Key, ValueOrEnd, AfterValue } state = TState::Value;
    // An explicit stack: text from outside may nest deeper than a call stack goes.
    std::vector<TFrame> open;
    for (;;) {
      SkipBlanks();
      switch (state) {
        case TState::Value:
          if (at_ >= n_) return Syntax();
          if (p_[at_] == '{') {
            open.push_back(Frame(true));
            ++at_;
            state = TState::KeyOrEnd;
          } else if (p_[at_] == '[') {
            open.push_back(Frame(false));
            ++at_;
            state = TState::ValueOrEnd;
          } else if (p_[at_] == '"') {
            if (!String(nullptr)) return fault_;
            state = TState::AfterValue;
          } else {
            // Numbers, true, false and null: Qt has judged them already.
            const qsizetype start = at_;
            while (at_ < n_ && !EndsWord(p_[at_])) ++at_;
            if (at_ == start) return Syntax();
            state = TState::AfterValue;
          }
          break;
        case TState::KeyOrEnd:
        case TState::ValueOrEnd: {
          const char close = state == TState::KeyOrEnd ? '}' : ']';
          if (at_ < n_ && p_[at_] == close) {
            Close(open);
            ++at_;
            state = TState::AfterValue;
          } else {
            state = state == TState::KeyOrEnd ? TState::Key : TState::Value;
          }
          break;
        }
        case TState::Key: {
          if (at_ >= n_ || p_[at_] != '"') return Syntax();
          const qsizetype keyAt = at_;
          std::string key;
          if (!String(&key)) return fault_;
          ++keyCount_;
          if (const std::optional<qsizetype> first = AddKey(open.back(), key, keyAt)) {
            TJsonFault fault;
            fault.Kind = TJsonFault::TKind::DuplicateKey;
            fault.Offset = keyAt;
            fault.Text = std::move(key);
            fault.FirstOffset = *first;
            return fault;
          }
          SkipBlanks();
          if (at_ >= n_ || p_[at_] != ':') return Syntax();
          ++at_;
          state = TState::Value;
          break;
        }
        case TState::AfterValue:
          if (open.empty()) {
            if (at_ != n_) return Syntax();
            return std::nullopt;
          }
          if (at_ >= n_) return Syntax();
          if (p_[at_] == ',') {
            ++at_;
            state = open.back().Object ? TState::Key : TState::Value;
          } else if (p_[at_] == (open.back().Object ? '}' : ']')) {
            Close(open);
            ++at_;
          } else {
            return Syntax();
          }
          break;
      }
    }
  }

  qsizetype Keys() const { return keyCount_; }

private:
  // An object's keys, or an array. The keys of the objects that are open lie in keys_ and
  // keyText_ as a stack: an object's own keys follow one another once the objects inside it have
  // closed and taken theirs away, so each object looks only at its own and the memory stays
  // with the objects that are open.
  struct TFrame {
    bool Object;
    size_t FirstKey;   // in keys_
    size_t TextStart;  // in keyText_
    // Once an object has many keys: open addressing over them. A slot holds the key's number in
    // the object (from 1; 0 for a free slot) in its low half and the top of the key's hash in its
    // high half, so that a probe of another key rarely has to fetch the key itself. A few keys
    // are compared one by one.
    std::vector<quint64> Index;
  };
  struct TKey {
    size_t Hash;
    size_t Start;  // in keyText_
    size_t Length;
    qsizetype At;  // in the text
  };
  static constexpr size_t kKeysComparedInTurn = 16;

  TFrame Frame(bool object) const { return {object, keys_.size(), keyText_.size(), {}}; }

  void Close(std::vector<TFrame>& open) {
    keys_.resize(open.back().FirstKey);
    keyText_.resize(open.back().TextStart);
    open.pop_back();
  }

  std::string_view TextOf(const TKey& key) const { return std::string_view(keyText_).substr(key.Start, key.Length); }

  // Adds a key to the object; where the object has it already, the place it stood first.
  std::optional<qsizetype> AddKey(TFrame& object, const std::string& key, qsizetype at) {
    // Qt's per-process random seed, so that no text can make its keys collide on purpose.
    const size_t hash = qHash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), seed_);
    const auto same = [&](const TKey& k) { return k.Hash == hash && TextOf(k) == key; };
    if (object.Index.empty()) {
      for (size_t i = object.FirstKey; i < keys_.size(); ++i)
        if (same(keys_[i])) return keys_[i].At;
    } else {
      const size_t mask = object.Index.size() - 1;
      for (size_t i = hash & mask; object.Index[i] != 0; i = (i + 1) & mask) {
        if ((object.Index[i] >> 32) != (hash >> 32)) continue;
        const TKey& k = keys_[object.FirstKey + (object.Index[i] & 0xFFFFFFFF) - 1];
        if (same(k)) return k.At;
      }
    }
    keys_.push_back({hash, keyText_.size(), key.size(), at});
    keyText_ += key;
    const size_t count = keys_.size() - object.FirstKey;
    // Past 2^32 keys in one object (a text of more than 12 GB) the keys go on being compared in turn.
    if (count > 0xFFFFFFFF) {
      object.Index.clear();
    } else if (count * 2 > object.Index.size() && count > kKeysComparedInTurn) {
      object.Index.assign(std::max<size_t>(64, object.Index.size() * 2), 0);
      for (size_t n = 1; n < count; ++n) Place(object, n);
    }
    if (!object.Index.empty()) Place(object, count);
    return std::nullopt;
  }

  // Puts the object's key number n (from 1) into its index.
  void Place(TFrame& object, size_t n) {
    const size_t mask = object.Index.size() - 1;
    const size_t hash = keys_[object.FirstKey + n - 1].Hash;
    size_t i = hash & mask;
    while (object.Index[i] != 0) i = (i + 1) & mask;
    object.Index[i] = (static_cast<quint64>(hash >> 32) << 32) | n;
  }

  void SkipBlanks() {
    while (at_ < n_ && IsBlank(p_[at_])) ++at_;
  }

  std::optional<TJsonFault> Syntax() {
    TJsonFault fault;
    fault.Kind = TJsonFault::TKind::Syntax;
    fault.Offset = std::min(at_, n_);
    return fault;
  }

  bool Fail(TJsonFault::TKind kind, qsizetype at, std::string text) {
    fault_ = TJsonFault{kind, at, std::move(text), -1};
    return false;
  }

  // Four hex digits at the place, or -1.
  int CodeUnit(qsizetype at) const {
    if (at + 4 > n_) return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
      const int digit = HexDigit(p_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The string at the place, from its opening quote to past its closing one; decoded into
  // decoded when that is given. False with fault_ set when it is not read as it is written.
  bool String(std::string* decoded) {
    ++at_;
    for (;;) {
      if (at_ >= n_) return Fail(TJsonFault::TKind::Syntax, n_, {});
      const char c = p_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c != '\\') {
        if (decoded) *decoded += c;
        ++at_;
        continue;
      }
      const qsizetype escape = at_;
      if (at_ + 1 >= n_) return Fail(TJsonFault::TKind::Syntax, n_, {});
      const char e = p_[at_ + 1];
      static constexpr char kSimple[] = "\"\\/bfnrt";
      static constexpr char kMeans[] = "\"\\/\b\f\n\r\t";
      if (const void* simple = e ? std::memchr(kSimple, e, 8) : nullptr) {
        if (decoded) *decoded += kMeans[static_cast<const char*>(simple) - kSimple];
        at_ += 2;
        continue;
      }
      if (e != 'u') {
        // The escape as written: the backslash and the whole character after it.
        qsizetype end = at_ + 2;
        while (end < n_ && (static_cast<unsigned char>(p_[end]) & 0xC0) == 0x80) ++end;
        return Fail(TJsonFault::TKind::BadEscape, escape, std::string(p_ + at_, static_cast<size_t>(end - at_)));
      }
      const int unit = CodeUnit(at_ + 2);
      if (unit < 0) return Fail(TJsonFault::TKind::Syntax, at_, {});
      at_ += 6;
      char32_t code = static_cast<char32_t>(unit);
      const auto lone = [&] {
        return Fail(TJsonFault::TKind::LoneSurrogate, escape, std::string(p_ + escape, 6));
      };
      if (unit >= 0xDC00 && unit <= 0xDFFF) return lone();
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int low = at_ + 1 < n_ && p_[at_] == '\\' && p_[at_ + 1] == 'u' ? CodeUnit(at_ + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return lone();
        code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        at_ += 6;
      }
      if (decoded) AppendUtf8(*decoded, code);
    }
  }

  const char* p_;
  qsizetype n_;
  qsizetype at_ = 0;
  qsizetype keyCount_ = 0;
  std::vector<TKey> keys_;
  std::string keyText_;  // the decoded keys of the objects that are open, one after the other
  size_t seed_ = QHashSeed::globalSeed();
  TJsonFault fault_;
};

}  // namespace

QJsonDocument ReadJsonDocument(const QByteArray& json, QJsonParseError* error) {
  // In JSON that Qt reads, a quote before the mark opens a string or is escaped inside one; in
  // both the escape stands for the same character. A quote before the mark anywhere else is no
  // JSON either way, and the offset of Qt's error is taken back to the text as given.
  static constexpr char kMarked[] = "\"\xEF\xBB\xBF";
  static constexpr char kEscaped[] = "\"\\ufeff";
  static constexpr qsizetype kMarkedSize = sizeof kMarked - 1, kEscapedSize = sizeof kEscaped - 1;
  qsizetype at = json.indexOf(kMarked);
  if (at < 0) return QJsonDocument::fromJson(json, error);
  QByteArray escaped;
  std::vector<qsizetype> marks;  // where each mark stood in json
  qsizetype copied = 0;
  for (; at >= 0; at = json.indexOf(kMarked, at + kMarkedSize)) {
    escaped.append(json.constData() + copied, at - copied).append(kEscaped, kEscapedSize);
    marks.push_back(at + 1);
    copied = at + kMarkedSize;
  }
  escaped.append(json.constData() + copied, json.size() - copied);
  QJsonParseError own{};
  QJsonDocument document = QJsonDocument::fromJson(escaped, &own);
  if (own.error != QJsonParseError::NoError) {
    // Each escape is longer than its mark by grow bytes; an offset inside one falls inside the
    // mark, as far into it as it went into the escape.
    constexpr qsizetype grow = kEscapedSize - kMarkedSize;
    qsizetype offset = own.offset;
    for (size_t i = marks.size(); i-- > 0;) {
      const qsizetype escapeAt = marks[i] + static_cast<qsizetype>(i) * grow;
      if (own.offset < escapeAt) continue;
      offset = own.offset < escapeAt + kEscapedSize - 1 ? marks[i] + std::min(own.offset - escapeAt, kMarkedSize - 1)
                                                         : own.offset - static_cast<qsizetype>(i + 1) * grow;
      break;
    }
    own.offset = static_cast<int>(offset);
  }
  if (error) *error = own;
  return document;
}

std::optional<TJsonFault> FindJsonFault(const QByteArray& json, qsizetype* keys) {
  TScanner scanner(json);
  std::optional<TJsonFault> fault = scanner.Run();
  if (keys) *keys = scanner.Keys();
  return fault;
}

std::string JsonFaultText(const TJsonFault& fault, const QByteArray& json) {
  switch (fault.Kind) {
    case TJsonFault::TKind::DuplicateKey:
      return "duplicate key \"" + ShownJsonText(fault.Text) + "\" (first at " + JsonLineColumn(json, fault.FirstOffset) +
             ")";
    case TJsonFault::TKind::LoneSurrogate:
      return fault.Text + " is a lone UTF-16 surrogate, not a character";
    case TJsonFault::TKind::BadEscape:
      return ShownJsonText(fault.Text) + " is not a JSON escape";
    case TJsonFault::TKind::Syntax: break;
  }
  return "not valid JSON";
}

std::string JsonLineColumn(const QByteArray& json, qsizetype offset) {
  offset = std::clamp<qsizetype>(offset, 0, json.size());
  qsizetype line = 1;
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < offset; ++i) {
    if (json[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string ShownJsonText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", u);
      shown += code;
    }
  }
  return shown;
}
