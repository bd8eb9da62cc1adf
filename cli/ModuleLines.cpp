/*
 * Walks a module's JSON once, from first byte to last, and records the file line on which each
 * component's name and each line of its SQL text is stored. Walk moves through nested Members and
 * Elements calls whose callbacks either read a value or Skip it, and all of them advance one
 * shared position and line counter. Each callback must therefore consume exactly its own value.
 * FileLine later turns a line number within a statement into a line of the file, using the
 * recorded lists.
 */
#include "cli/ModuleLines.h"

#include <cstring>

namespace {
// A walk over the JSON that counts lines as it goes. It reads only what a module holds where
// statements are stored (components[].name, components[].properties.*SQL); every other value is
// skipped with the same care for strings, so a brace inside a string never misleads it.
class TLineWalker {
public:
  explicit TLineWalker(const QByteArray& json) : p_(json.constData()), end_(p_ + json.size()) {}

  // Moves the result out, so a walker serves for one walk. A text that does not start with an
  // object gives an empty map.
  std::unordered_map<std::string, TComponentLines> Walk() {
    Blank();
    if (!Take('{')) return std::move(found_);
    Members([&](const std::string& key) {
      if (key == "components" && Peek() == '[') Components();
      else Skip();
    });
    return std::move(found_);
  }

private:
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  void Blank() {
    // The only place lines are counted. That is enough because JSON allows raw line feeds only
    // between tokens; inside a string they are escaped.
    for (; p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n'); ++p_)
      if (*p_ == '\n') ++line_;
  }
  bool Take(char c) {
    Blank();
    if (Peek() != c) return false;
    ++p_;
    return true;
  }

  // A string at p_; its decoded text when `text` is given. Returns the number of line feeds the
  // decoded text holds.
  int String(std::string* text) {
    int breaks = 0;
    if (!Take('"')) return 0;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\' && p_ + 1 < end_) {
        ++p_;
        const char c = *p_;
        if (c == 'n') ++breaks;
        if (c == 'u') {
          ++p_;
          const unsigned code = Hex4();
          if (code == '\n') ++breaks;
          if (text) AppendUtf8(*text, code);
          // Hex4 has already moved past the digits, so the shared step below must not run.
          continue;
        }
        const char* simple = c ? std::strchr("\"\\/bfnrt", c) : nullptr;
        // The two literals run in parallel: 'n' is at index 5 of the first, and index 5 of the
        // second is a line feed.
        if (text && simple) text->push_back("\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"]);
        ++p_;
        continue;
      }
      if (text) text->push_back(*p_);
      ++p_;
    }
    if (p_ < end_) ++p_;
    return breaks;
  }

  unsigned Hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4 && p_ < end_; ++i, ++p_) {
      const char c = *p_;
      // Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10.
      code = code * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // A high surrogate followed by its low one is one character.
    if (code >= 0xD800 && code < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* back = p_;
      p_ += 2;
      const unsigned low = Hex4();
      // For example D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (low >= 0xDC00 && low < 0xE000) return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      p_ = back;
    }
    return code;
  }
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  template <class TVisit>
  void Members(TVisit visit) {
    if (Take('}')) return;
    while (p_ < end_) {
      std::string key;
      Blank();
      String(&key);
      if (!Take(':')) return;
      // Blanks go first so that visit finds the value's first character at p_ and its line in
      // line_.
      Blank();
      visit(key);
      if (Take(',')) continue;
      Take('}');
      return;
    }
  }

  template <class TVisit>
  void Elements(TVisit visit) {
    if (Take(']')) return;
    while (p_ < end_) {
      Blank();
      visit();
      if (Take(',')) continue;
      Take(']');
      return;
    }
  }

  void Skip() {
    Blank();
    switch (Peek()) {
      case '"': String(nullptr); return;
      case '{': ++p_; Members([&](const std::string&) { Skip(); }); return;
      case '[': ++p_; Elements([&] { Skip(); }); return;
      // A number or literal ends before a blank, leaving any line feed for Blank to count.
      default:
        while (p_ < end_ && !std::strchr(",]} \t\r\n", *p_)) ++p_;
    }
  }

  void Components() {
    ++p_;
    Elements([&] {
      if (Peek() != '{') return Skip();
      ++p_;
      std::string name;
      TComponentLines lines;
      Members([&](const std::string& key) {
        if (key == "name" && Peek() == '"') {
          lines.component = line_;
          String(&name);
        } else if (key == "properties" && Peek() == '{') {
          ++p_;
          Members([&](const std::string& property) { Property(property, lines); });
        } else {
          Skip();
        }
      });
      // A component without a name is dropped; a later one of the same name replaces the earlier.
      if (!name.empty()) found_[name] = std::move(lines);
    });
  }

  void Property(const std::string& name, TComponentLines& lines) {
    // The index found here is the one FileLine gets from TStatementKind, so both orders must
    // agree.
    static const char* const names[] = {"InsertSQL", "ModifySQL", "DeleteSQL", "RefreshSQL"};
    int k = 0;
    while (k < 4 && name != names[k]) ++k;
    if (k == 4 || (Peek() != '[' && Peek() != '"')) return Skip();
    lines.statement[k] = line_;
    std::vector<int>& text = lines.textLines[k];
    const auto stored = [&] {
      const int at = line_;
      const int breaks = String(nullptr);
      text.insert(text.end(), static_cast<std::size_t>(breaks) + 1, at);
    };
    if (Peek() == '"') return stored();
    ++p_;
    Elements([&] {
      if (Peek() == '"') stored();
      else Skip();
    });
  }

  // Points into the caller's bytes, which must outlive the walker.
  const char* p_;
  const char* end_;
  int line_ = 1;
  std::unordered_map<std::string, TComponentLines> found_;
};
}  // namespace

int TComponentLines::FileLine(TStatementKind kind, int line) const {
  const auto k = static_cast<std::size_t>(kind);
  const std::vector<int>& text = textLines[k];
  if (line >= 1 && static_cast<std::size_t>(line) <= text.size()) return text[static_cast<std::size_t>(line) - 1];
  return statement[k];
}

std::unordered_map<std::string, TComponentLines> ModuleLines(const QByteArray& json) {
  return TLineWalker(json).Walk();
}
