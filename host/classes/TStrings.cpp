/*
 * Keeps lists of text lines and converts them to and from plain text and comma text. The TStrings
 * methods work through Count, Get, Insert and Clear, so they do not depend on how the lines are
 * stored; TStringList keeps them in a vector and replaces whole lists in one step. Both parsers
 * collect their lines first and hand them to SetLines. Changes between BeginUpdate and EndUpdate
 * are gathered into one OnChange when the outermost update ends, and TUpdateBracket pairs the two
 * calls even when an exception passes through.
 */
#include "host/classes/TStrings.h"

#include "host/classes/Exception.h"
#include "text/TextUtil.h"

bool SameText(const std::string& a, const std::string& b) { return EqualIgnoringCase(a, b); }

int TStrings::Add(const std::string& line) {
  int index = Count();
  Insert(index, line);
  return index;
}

void TStrings::AddStrings(const std::vector<std::string>& lines) {
  const TUpdateBracket bracket(*this);
  for (const auto& line : lines) Add(line);
}

void TStrings::Assign(const TStrings& source) {
  if (&source == this) return;
  SetLines(source.Lines());
}

// The bracket joins the Clear and every Add into one update, so a TStringList reports them with a
// single OnChange.
void TStrings::SetLines(const std::vector<std::string>& lines) {
  const TUpdateBracket bracket(*this);
  Clear();
  for (const auto& line : lines) Add(line);
}

std::vector<std::string> TStrings::Lines() const {
  std::vector<std::string> result;
  int n = Count();
  result.reserve(n);
  for (int i = 0; i < n; ++i) result.push_back(Get(i));
  return result;
}

std::string TStrings::Text() const {
  std::string text;
  int n = Count();
  for (int i = 0; i < n; ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

// Takes CR LF, a lone CR or a lone LF as one line break. A break at the very end adds no empty
// line, so what Text writes reads back with the same count: "a\r\n\r\nb\r\n" gives "a", "" and
// "b".
void TStrings::SetText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text, start, end - start);
    if (end < n && text[end] == '\r') ++end;
    if (end < n && text[end] == '\n') ++end;
    start = end;
  }
  SetLines(std::move(lines));
}

namespace {
bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TStrings::CommaText() const {
  int n = Count();
  // A single empty line is written as two quotes, since an empty result already stands for a list
  // without lines.
  if (n == 1 && Get(0).empty()) return "\"\"";
  std::string result;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool needsQuotes = false;
    for (char c : s) {
      if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') {
        needsQuotes = true;
        break;
      }
    }
    if (i > 0) result += ',';
    if (needsQuotes) {
      result += '"';
      for (char c : s) {
        if (c == '"') result += '"';
        result += c;
      }
      result += '"';
    } else {
      result += s;
    }
  }
  return result;
}

// Blanks separate items as commas do, unless quoted: a b,"c d" gives "a", "b" and "c d". A quoted
// item without its closing quote runs to the end of the text.
void TStrings::SetCommaText(const std::string& text) {
  std::vector<std::string> names;
  const size_t n = text.size();
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string name;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          // A doubled quote inside quotes is one quote character of the item, the reverse of what
          // CommaText writes.
          if (p + 1 < n && text[p + 1] == '"') {
            name += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        name += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != ',') ++p;
      name.assign(text, start, p - start);
    }
    names.push_back(std::move(name));
    skipBlanks();
    if (p < n && text[p] == ',') {
      // The loop ends after a final comma, so the empty item behind it is added here: "a," gives
      // "a" and "".
      if (p + 1 == n) names.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  SetLines(std::move(names));
}

int TStrings::IndexOf(const std::string& s) const {
  int n = Count();
  for (int i = 0; i < n; ++i) {
    if (SameText(Get(i), s)) return i;
  }
  return -1;
}

// Updates nest: only the first Begin and the last End reach SetUpdateState.
void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) throw EStringListError("EndUpdate without a matching BeginUpdate");
  if (--updateCount_ == 0) SetUpdateState(false);
}

TUpdateBracket::TUpdateBracket(TStrings& list) : unwinding_(std::uncaught_exceptions()) { Open(list); }

TUpdateBracket::TUpdateBracket(TStrings& first, TStrings& second) : unwinding_(std::uncaught_exceptions()) {
  Open(first);
  try {
    Open(second);
  } catch (...) {
    // The destructor of an object whose constructor failed never runs: what was opened is
    // closed here, and the opening's error is the one that passes on.
    CloseAll();
    throw;
  }
}

void TUpdateBracket::Open(TStrings& list) {
  list.BeginUpdate();
  lists_[open_++] = &list;
}

// Goes on past a list whose EndUpdate throws, so that the others are not left in an update; the
// first error is returned.
std::exception_ptr TUpdateBracket::CloseAll() noexcept {
  std::exception_ptr first;
  for (std::size_t i = 0; i < open_; ++i) {
    try {
      lists_[i]->EndUpdate();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  open_ = 0;
  return first;
}

TUpdateBracket::~TUpdateBracket() noexcept(false) {
  const std::exception_ptr error = CloseAll();
  // Throwing during the unwinding of another exception would end the program, so the error passes
  // on only if no exception has started since the bracket was made.
  if (error && std::uncaught_exceptions() <= unwinding_) std::rethrow_exception(error);
}

void TStrings::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

std::string TStringList::Get(int index) const {
  CheckIndex(index, Count());
  return lines_[index];
}

void TStringList::Put(int index, const std::string& line) {
  CheckIndex(index, Count());
  lines_[index] = line;
  Changed();
}

void TStringList::Insert(int index, const std::string& line) {
  // The limit is one higher than elsewhere because an index equal to Count appends, which Add
  // relies on.
  CheckIndex(index, Count() + 1);
  lines_.insert(lines_.begin() + index, line);
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

void TStringList::Assign(const TStrings& source) {
  if (&source == this) return;
  if (auto* list = dynamic_cast<const TStringList*>(&source)) {
    lines_ = list->lines_;
  } else {
    lines_ = source.Lines();
  }
  Changed();
}

void TStringList::SetLines(std::vector<std::string>&& lines) {
  if (lines_.empty() && lines.empty()) return;
  lines_ = std::move(lines);
  Changed();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    changedInUpdate_ = false;
  } else if (changedInUpdate_) {
    // Cleared before the call, so that an update begun inside OnChange starts with its own record.
    changedInUpdate_ = false;
    if (OnChange) OnChange();
  }
}

void TStringList::Changed() {
  if (UpdateCount() > 0) {
    changedInUpdate_ = true;
  } else if (OnChange) {
    OnChange();
  }
}
