/*
 * Gives the engines' clients the steps they take around native calls. Failures travel as
 * EEngineFailure, and the kind decides what follows: an engine's error can become a refusal or
 * count as an answer, while a lost or silent connection keeps its kind. Values pass both ways,
 * text parameters into cells before a statement runs and result cells back into text after it. The
 * library check compares function addresses in the running process and records success in a flag
 * that the caller owns.
 */
#include "host/db/engines/ClientSupport.h"

#include "check/SQLLexer.h"
#include "text/TextUtil.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Clock::time_point Deadline(const TTimeouts& t) {
  // With a statement limit of 30 seconds the client waits 32, so a server's own cancellation can
  // arrive before the client gives up.
  return Clock::now() + std::chrono::seconds(t.statement + kAnswerGraceSeconds);
}

void RefuseUnlessProbePasses(const std::function<void()>& probe) {
  try {
    probe();
  } catch (const EEngineFailure& e) {
    // Only an engine error says something about the statement; a timeout or a broken connection
    // rethrown here keeps the kind by which callers tell them apart.
    if (e.Kind() != TKind::Failed) throw;
    throw EEngineFailure(TKind::Refused, std::string("it is not a query that only reads (") + e.what() + ")");
  }
}

std::vector<TDescribedColumn> InReadOnlyTransaction(const std::function<void(const char*)>& run, const char* begin,
                                                    const std::function<std::vector<TDescribedColumn>()>& describe) {
  run(begin);
  std::vector<TDescribedColumn> columns;
  try {
    columns = describe();
  } catch (const EEngineFailure& e) {
    if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost) {
      try {
        run("ROLLBACK");
      } catch (const EEngineFailure&) {
        // The first failure is the one to report.
      }
    }
    // The inner handler has ended by now, so this rethrows the failure of describe, not that of
    // the rollback.
    throw;
  }
  // A rollback that fails after a successful describe does reach the caller, and the columns are
  // then not returned.
  run("ROLLBACK");
  return columns;
}

std::string LeadingWord(const std::string& sql, bool backslashEscapes) {
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, backslashEscapes);
  if (tokens.empty() || tokens[0].kind != TSQLToken::Word) return {};
  for (std::size_t i = 0; i < tokens[0].begin; ++i)
    if (!std::isspace(static_cast<unsigned char>(sql[i]))) return {};
  return Upper(tokens[0].text);
}

std::string WithoutTrailingSemicolons(const std::string& sql, bool backslashEscapes) {
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, backslashEscapes);
  // For "SELECT 1 ; ;" last falls from 4 to 2 and the text is cut at the end of the 1. A text of
  // semicolons alone gives an empty string.
  std::size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].IsSymbol(';')) --last;
  return last == 0 ? std::string() : sql.substr(0, tokens[last - 1].end);
}

namespace {
struct TPluginSearch {
  const char* plugin;
  std::string path;
};

// Called by dl_iterate_phdr for one loaded object after another; a nonzero return ends the walk.
// The main program is listed with an empty name and is passed over.
int FindPlugin(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<TPluginSearch*>(data);
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  if (std::strcmp(base, search->plugin) == 0) {
    search->path = name;
    return 1;
  }
  return 0;
}
}  // namespace

namespace {
// The function that Qt's driver plugin would reach by the same name, against ours.
std::string CompareLibraries(const char* plugin, const char* symbol, void* ours) {
  TPluginSearch search{plugin, {}};
  dl_iterate_phdr(FindPlugin, &search);
  if (search.path.empty()) return std::string("the driver plugin ") + plugin + " is not loaded";
  // RTLD_NOLOAD gives a handle only if the plugin is already in the process, so the check cannot
  // load a second copy itself.
  void* handle = dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "the driver plugin " + search.path + " cannot be inspected";
  // A lookup through the plugin's handle also searches the libraries it depends on, which is how
  // the client library's function is found.
  void* theirs = dlsym(handle, symbol);
  // This gives back only the reference that dlopen added; the plugin stays loaded and the address
  // can still be looked up below.
  dlclose(handle);
  if (theirs != ours) {
    // Zeroed, so that the file names stay null and the fallback words are used when dladdr finds
    // no object for an address.
    Dl_info a{}, b{};
    dladdr(ours, &a);
    dladdr(theirs, &b);
    return "the Qt driver uses " + std::string(b.dli_fname ? b.dli_fname : "another client library") +
           ", Kovrel " + (a.dli_fname ? a.dli_fname : "its own");
  }
  return {};
}
}  // namespace

void CheckLibraryOnce(std::atomic<bool>& checked, const char* plugin, const char* symbol, void* ours) {
  if (checked) return;
  const std::string mismatch = CompareLibraries(plugin, symbol, ours);
  if (!mismatch.empty())
    throw EEngineFailure(TKind::Failed, "the engine's client library cannot be checked: " + mismatch);
  // Set only after a match, so a failed check is repeated at the next call.
  checked = true;
}

bool NumberedCode(const std::string& nativeCode, long& code) {
  char* end = nullptr;
  code = std::strtol(nativeCode.c_str(), &end, 10);
  // The whole text must be consumed: "1064" passes, "23x" stops at the x and fails. The code is
  // written even when the result is false.
  return !nativeCode.empty() && end && *end == '\0';
}

std::string CellText(const TCell& cell) {
  switch (cell.type) {
    case TCell::Null: return {};
    case TCell::Integer:
      // The same bits are read as unsigned: a stored -1 prints as 18446744073709551615.
      return cell.isUnsigned ? std::to_string(static_cast<unsigned long long>(cell.integer))
                             : std::to_string(cell.integer);
    case TCell::Float: {
      char buffer[40];
      // Seventeen significant digits let a double be read back unchanged; 0.1 becomes
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", cell.real);
      return buffer;
    }
    default: return cell.bytes;
  }
}

std::vector<TCell> TextCells(const std::vector<std::string>& params) {
  std::vector<TCell> cells(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    cells[i].type = TCell::Text;
    cells[i].bytes = params[i];
  }
  return cells;
}

// The pointers refer into the caller's vector, which must outlive them and must not be resized
// meanwhile.
std::vector<const TCell*> CellPointers(const std::vector<TCell>& cells) {
  std::vector<const TCell*> values;
  values.reserve(cells.size());
  for (const TCell& cell : cells) values.push_back(&cell);
  return values;
}

TRows RunAsText(
    const std::vector<std::string>& params,
    const std::function<void(const std::vector<const TCell*>& values, std::vector<TRowValues>* rows)>& run) {
  // Held in a local so that the cells live until run has returned.
  const std::vector<TCell> cells = TextCells(params);
  std::vector<TRowValues> rows;
  run(CellPointers(cells), &rows);
  return TextRows(rows);
}

std::string StopRequest(const std::function<std::string()>& stop) {
  try {
    return stop();
  } catch (const EEngineFailure& e) {
    return std::string("its statement could not be stopped on the server: ") + e.what();
  }
}

bool Answered(const std::function<void()>& ask) {
  try {
    ask();
    return true;
  } catch (const EEngineFailure& e) {
    // An engine's error is still an answer, since the server had to be there to send it.
    return e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost;
  }
}

TRows TextRows(const std::vector<TRowValues>& rows) {
  TRows result;
  result.reserve(rows.size());
  for (const TRowValues& row : rows) {
    std::vector<std::string> line;
    for (const TCell& cell : row.cells) line.push_back(CellText(cell));
    result.push_back(std::move(line));
  }
  return result;
}
