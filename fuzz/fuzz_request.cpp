// The JSON request of "kovrel-updatesql generate": any bytes give a request or an error, and the
// statements of a request come out as JSON that reads back as the same four texts.
#include "cli/GenerateRequest.h"
#include "cli/Output.h"
#include "fuzz/FuzzCheck.h"
#include "sqlgen/SQLGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TGenerateRequestResult parsed = ParseGenerateRequest(bytes);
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
