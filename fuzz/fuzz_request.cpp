// The JSON request of "kovrel-updatesql generate": any bytes give a request or an error, the
// reader straight from the bytes agrees with Qt's document on every request it takes, and the
// statements of a request come out as JSON that reads back as the same four texts.
#include "cli/GenerateRequest.h"
#include "cli/Output.h"
#include "fuzz/FuzzCheck.h"
#include "sqlgen/SQLGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

bool SameRequest(const TGenRequest& a, const TGenRequest& b) {
  const auto sameField = [](const TGenField& x, const TGenField& y) {
    return x.Name == y.Name && x.Key == y.Key && x.Update == y.Update && x.Generated == y.Generated &&
           x.Assigned == y.Assigned;
  };
  return a.TableText == b.TableText && a.QuoteString == b.QuoteString && a.QuoteTable == b.QuoteTable &&
         a.QuoteFields == b.QuoteFields && a.Where == b.Where && a.NullSafe == b.NullSafe && a.Engine == b.Engine &&
         a.Returning == b.Returning &&
         std::equal(a.Fields.begin(), a.Fields.end(), b.Fields.begin(), b.Fields.end(), sameField);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TGenerateRequestResult parsed = ParseGenerateRequest(bytes);
  // Qt's document decides what a request means; the direct reader may pass a request on to it,
  // never read one differently.
  const TGenerateRequestResult throughDocument = ParseGenerateRequestDocument(bytes);
  if (const std::optional<TGenRequest> plain = ReadPlainGenerateRequest(bytes)) {
    FUZZ_CHECK(throughDocument.Request.has_value(), "the direct reader takes a request that Qt's document refuses");
    FUZZ_CHECK(SameRequest(*plain, *throughDocument.Request), "the direct reader reads a request differently from Qt");
  }
  FUZZ_CHECK(parsed.Request.has_value() == throughDocument.Request.has_value() && parsed.Error == throughDocument.Error,
             "the request is judged differently from Qt's document");
  if (!parsed.Request) {
    FUZZ_CHECK(!parsed.Error.isEmpty(), "a refused request without a message");
    return 0;
  }
  FUZZ_CHECK(parsed.Error.isEmpty(), "an accepted request with an error message");

  const TGenStatements statements = GenerateSQL(*parsed.Request);
  const QByteArray json = StatementsJson(statements);
  // The output is escaped without Qt's writer; it must still be that writer's bytes.
  const auto qtLiteral = [](const std::string& text) {
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  };
  FUZZ_CHECK(json == "{\"insert\": " + qtLiteral(statements.Insert) + ", \"modify\": " + qtLiteral(statements.Modify) +
                         ", \"delete\": " + qtLiteral(statements.Delete) + ", \"refresh\": " +
                         qtLiteral(statements.Refresh) + "}\n",
             "the output is not what Qt's JSON writer gives");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject(), "the output is not a JSON object");
  const QJsonObject out = document.object();
  FUZZ_CHECK(out.size() == 4, "the output does not hold exactly four statements");
  FUZZ_CHECK(out.value("insert").toString().toStdString() == statements.Insert, "insert changed on output");
  FUZZ_CHECK(out.value("modify").toString().toStdString() == statements.Modify, "modify changed on output");
  FUZZ_CHECK(out.value("delete").toString().toStdString() == statements.Delete, "delete changed on output");
  FUZZ_CHECK(out.value("refresh").toString().toStdString() == statements.Refresh, "refresh changed on output");
  return 0;
}
