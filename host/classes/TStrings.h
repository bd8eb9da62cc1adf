#pragma once
// Text lists of the host's 8-bit strings: the form every SQL statement and name list takes.
#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class TStrings {
public:
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& line) = 0;
  virtual void Insert(int index, const std::string& line) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::string operator[](int index) const { return Get(index); }
  int Add(const std::string& line);
  void AddStrings(const std::vector<std::string>& lines);

  // Replaces every line by the source's lines.
  virtual void Assign(const TStrings& source);
  virtual void SetLines(const std::vector<std::string>& lines);
  // Takes the lines over; a list that holds them as they are need not copy each again.
  virtual void SetLines(std::vector<std::string>&& lines) { SetLines(static_cast<const std::vector<std::string>&>(lines)); }
  std::vector<std::string> Lines() const;

  // Every line followed by CR LF. Setting splits at each line break (CR LF, or a lone CR or
  // LF); a piece after the last break is a line of its own, also when it is only blanks.
  std::string Text() const;
  void SetText(const std::string& text);

  // Names separated by commas and by blanks outside double quotes; "" inside quotes is one quote.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  // Position of the first line equal to s, letter case ignored; -1 when there is none.
  virtual int IndexOf(const std::string& s) const;

  // Brackets nest; the list tells its observers once, when the outermost bracket closes.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

protected:
  virtual void SetUpdateState(bool /*updating*/) {}
  void CheckIndex(int index, int limit) const;

private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
  TStringList() = default;
  TStringList(const TStringList& other) : TStrings() { lines_ = other.lines_; }
  TStringList& operator=(const TStringList& other);
  explicit TStringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Insert(int index, const std::string& line) override;
  void Delete(int index) override;
  void Clear() override;
  void Assign(const TStrings& source) override;
  void SetLines(const std::vector<std::string>& lines) override { SetLines(std::vector<std::string>(lines)); }
  void SetLines(std::vector<std::string>&& lines) override;

  const std::vector<std::string>& Items() const { return lines_; }

  // Runs after every change made outside an update bracket, and once when the bracket closes.
  std::function<void()> OnChange;

protected:
  void SetUpdateState(bool updating) override;

private:
  void Changed();

  std::vector<std::string> lines_;
  bool changedInUpdate_ = false;
};

// Holds the update brackets of one or two lists open for a scope: opened in the order given and
// closed in that same order, every one of them also when closing another fails. The first error
// passes on: one that ends the scope wins over the closing's, which the destructor then keeps to
// itself, since nothing may leave a destructor while another exception unwinds the stack. On a
// normal scope end the closing's own error is thrown, so a bracket lives in a scope only, never
// as a member.
class TUpdateBracket {
public:
  explicit TUpdateBracket(TStrings& list);
  TUpdateBracket(TStrings& first, TStrings& second);
  ~TUpdateBracket() noexcept(false);
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
  void Open(TStrings& list);
  // Closes every open bracket; returns the first error, if any.
  std::exception_ptr CloseAll() noexcept;

  std::array<TStrings*, 2> lists_{};
  std::size_t open_ = 0;
  int unwinding_;
};

bool SameText(const std::string& a, const std::string& b);
