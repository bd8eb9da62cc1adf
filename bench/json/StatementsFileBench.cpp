// Reading a statements file for check --statements, in each form the commands write, against the
// number of fields of a wide table: the cost per byte should stay flat from a hundred fields to
// ten thousand.
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "cli/StatementsFile.h"
#include "sqlgen/SQLGenerator.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Key and update are never both set: with 100 fields field_0 alone satisfies i % 100 == 0 and the
// other 99 take the second flag; with 10,000 fields it is 100 against 9,900.
TGenStatements WideStatements(int count) {
  TGenRequest request;
  request.TableText = "wide_table";
  request.QuoteString = "\"";
  request.QuoteFields = true;
  for (int i = 0; i < count; ++i)
    request.Fields.push_back({"field_" + std::to_string(i), i % 100 == 0, i % 100 != 0});
  return GenerateSQL(request);
}

enum class TForm { Json, SchemaLine, Text, TextLf, Script };

// Four forms come from the commands' own formatting functions; Script leaves the switch and is put
// together by hand below.
QByteArray Written(const TGenStatements& s, TForm form) {
  TStatementChoices choices;
  choices.Text = true;
  switch (form) {
    case TForm::Json: return StatementsJson(s);
    // The table name here has to agree with the one the benchmark passes to ParseStatementsFile.
    case TForm::SchemaLine: return "{\"table\": \"wide_table\", " + StatementsJsonMembers(s) + ", \"findings\": []}\n";
    case TForm::Text: return ChosenStatementsText(s, choices);
    case TForm::TextLf: choices.Lf = true; return ChosenStatementsText(s, choices);
    case TForm::Script: break;
  }
  QByteArray script;
  for (const auto& [kind, text] : {std::pair{"insert", &s.Insert}, std::pair{"modify", &s.Modify},
                                   std::pair{"delete", &s.Delete}, std::pair{"refresh", &s.Refresh}}) {
    QByteArray body = QByteArray::fromStdString(*text);
    // The benchmark compares the Modify text read back with the generated one, so any line ends
    // changed here must be restored by the reader.
    body.replace("\r\n", "\n");
    script += QByteArray("-- ") + kind + "\n" + body + "\n;\n\n";
  }
  return script;
}

// The text is written once, before the loop, so only parsing and the comparison of Modify are
// timed.
void BM_ReadStatementsFile(benchmark::State& state, TForm form) {
  const TGenStatements statements = WideStatements(static_cast<int>(state.range(0)));
  const QByteArray bytes = Written(statements, form);
  for (auto _ : state) {
    TGenStatements read = ParseStatementsFile(bytes, "wide_table");
    if (read.Modify != statements.Modify) throw std::logic_error("the statements were not read back");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
  // Inverting the rate gives seconds per field: 1,000 fields read in 2 ms show as 2 microseconds.
  state.counters["per_field"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

}  // namespace

// The multiplier of 10 gives three sizes: 100, 1,000 and 10,000 fields.
BENCHMARK_CAPTURE(BM_ReadStatementsFile, json, TForm::Json)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK_CAPTURE(BM_ReadStatementsFile, schema_line, TForm::SchemaLine)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK_CAPTURE(BM_ReadStatementsFile, text, TForm::Text)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK_CAPTURE(BM_ReadStatementsFile, text_lf, TForm::TextLf)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK_CAPTURE(BM_ReadStatementsFile, script, TForm::Script)->RangeMultiplier(10)->Range(100, 10000);
