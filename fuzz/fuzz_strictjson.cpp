// The strict JSON scan that the module and request readers run after Qt's reader: checked against
// Qt's own reading of the same bytes (a string's leading U+FEFF kept, and Qt's error placed in
// the text as given). On text Qt accepts, the scan never loses its way; when it
// finds nothing, Qt kept every key it counted and read no lone surrogate; what it finds is there
// (a lone surrogate that Qt's document lacks went with the value of a key given twice).
#include "fuzz/FuzzCheck.h"
#include "host/classes/StrictJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace {

struct TQtCount {
  qsizetype Keys = 0;
  bool LoneSurrogate = false;
};

void Look(const QString& text, TQtCount& count) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      count.LoneSurrogate = true;
  }
}

// Qt's document nests no deeper than its reader allows (1024), so recursion is safe here.
void Count(const QJsonValue& value, TQtCount& count) {
  if (value.isString()) {
    Look(value.toString(), count);
  } else if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) Count(item, count);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    count.Keys += object.size();
    for (auto it = object.begin(); it != object.end(); ++it) {
      Look(it.key(), count);
      Count(it.value(), count);
    }
  }
}

// The string literal that starts at the quote, as the readers read it.
std::string LiteralAt(const QByteArray& json, qsizetype quote) {
  qsizetype end = quote + 1;
  while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
  const QJsonDocument one = ReadJsonDocument("[" + json.mid(quote, end + 1 - quote) + "]", nullptr);
  return one.array().at(0).toString().toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qsizetype keys = 0;
  const std::optional<TJsonFault> fault = FindJsonFault(json, &keys);
  if (fault) {
    FUZZ_CHECK(fault->Offset >= 0 && fault->Offset <= json.size(), "a fault outside the text");
    const std::string message = JsonLineColumn(json, fault->Offset) + ": " + JsonFaultText(*fault, json);
    for (char c : message) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a message of more than one line");
  }

  QJsonParseError error{};
  const QJsonDocument document = ReadJsonDocument(json, &error);
  if (error.error != QJsonParseError::NoError) {
    // Qt stops where it stops in the text with every mark after a quote spelt as three letters.
    QByteArray plain = json;
    plain.replace("\"\xEF\xBB\xBF", "\"xyz");
    QJsonParseError qtError{};
    QJsonDocument::fromJson(plain, &qtError);
    FUZZ_CHECK(qtError.error != QJsonParseError::NoError && qtError.offset == error.offset,
               "not JSON at another place than Qt says");
    return 0;
  }
  TQtCount qt;
  Count(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), qt);

  if (!fault) {
    FUZZ_CHECK(keys == qt.Keys, "Qt kept another number of keys than the scan read");
    FUZZ_CHECK(!qt.LoneSurrogate, "Qt read a lone surrogate that the scan passed");
    return 0;
  }
  switch (fault->Kind) {
    case TJsonFault::TKind::Syntax: FUZZ_CHECK(false, "the scan lost its way in text that Qt reads"); break;
    case TJsonFault::TKind::DuplicateKey:
      FUZZ_CHECK(json[fault->Offset] == '"' && fault->FirstOffset >= 0 && fault->FirstOffset < fault->Offset &&
                     json[fault->FirstOffset] == '"',
                 "a duplicate key that does not point at two keys");
      FUZZ_CHECK(LiteralAt(json, fault->Offset) == fault->Text && LiteralAt(json, fault->FirstOffset) == fault->Text,
                 "the two keys are not the key named");
      break;
    case TJsonFault::TKind::LoneSurrogate: {
      FUZZ_CHECK(json.mid(fault->Offset, 6) == QByteArray::fromStdString(fault->Text),
                 "a lone surrogate that is not the escape at its place");
      const QString alone = QJsonDocument::fromJson("[\"" + json.mid(fault->Offset, 6) + "\"]").array().at(0).toString();
      FUZZ_CHECK(alone.size() == 1 && alone[0].isSurrogate(), "a lone surrogate escape that is no surrogate");
      if (!qt.LoneSurrogate) {
        // Qt lost it with the value of a key given twice; the text says so further on.
        QByteArray plain = json;
        plain.replace(fault->Offset, 6, "\\u0041");
        const std::optional<TJsonFault> later = FindJsonFault(plain);
        FUZZ_CHECK(later && later->Offset > fault->Offset, "a lone surrogate that Qt neither kept nor lost");
      }
      break;
    }
    case TJsonFault::TKind::BadEscape:
      FUZZ_CHECK(json[fault->Offset] == '\\' && fault->Offset + 1 < json.size() &&
                     QByteArray("\"\\/bfnrtu").indexOf(json[fault->Offset + 1]) < 0,
                 "a bad escape that is a JSON escape");
      break;
  }
  return 0;
}
