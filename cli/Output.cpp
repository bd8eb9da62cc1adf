#include "cli/Output.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUtf8StringView>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace {

// A JSON string literal, escaped by Qt's writer.
QByteArray QtJsonString(const std::string& text) {
  QByteArray array =
      QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Bytes on their way out, handed on in pieces of a fixed size: a text tens of megabytes long is
// written without a second copy of it, escaped or joined, in memory.
class TOutputStream {
public:
  explicit TOutputStream(std::function<bool(const char*, size_t)> sink) : sink_(std::move(sink)) {}

  void Put(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == sizeof buffer_) Flush();
    }
  }

  // The text as a JSON string literal, byte for byte as Qt's writer gives it: '"', '\\' and the
  // controls below 0x20 escaped (\uXXXX in lower-case hex where no short form exists), everything
  // else as it is. Qt reads the text as UTF-8 first and writes a malformed sequence as U+FFFD; a
  // text holding one goes through Qt itself so that it comes out the same.
  void PutJsonString(const std::string& text) {
    if (!IsAscii(text) && !QUtf8StringView(text).isValidUtf8()) {
      const QByteArray literal = QtJsonString(text);
      Put({literal.constData(), static_cast<size_t>(literal.size())});
      return;
    }
    PutByte('"');
    const char* from = text.data();
    const char* const end = from + text.size();
    while (from != end) {
      // As much input as fits even if every byte takes a six-byte escape.
      if (sizeof buffer_ - used_ < 64) Flush();
      const size_t room = (sizeof buffer_ - used_) / 6;
      const char* const stop = from + std::min<size_t>(room, static_cast<size_t>(end - from));
      char* out = buffer_ + used_;
      while (from != stop) {
        // Eight bytes at a time while none of them needs an escape, as in most of a statement.
        if (stop - from >= 8) {
          uint64_t word;
          std::memcpy(&word, from, 8);
          if (!NeedsEscape(word)) {
            std::memcpy(out, &word, 8);
            out += 8;
            from += 8;
            continue;
          }
        }
        out = PutEscaped(out, static_cast<unsigned char>(*from++));
      }
      used_ = static_cast<size_t>(out - buffer_);
    }
    PutByte('"');
  }

  // Hands on what is left; false when the sink refused any piece.
  bool Finish() {
    Flush();
    return ok_;
  }

private:
  static constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

  static bool IsAscii(std::string_view text) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & kHighs) == 0;
  }

  // Whether a byte of the word is below 0x20, '"' or '\\'.
  static bool NeedsEscape(uint64_t word) {
    const auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    return (control | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\'))) != 0;
  }

  static char* PutEscaped(char* out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (c >= 0x20 && c != '"' && c != '\\') {
      *out = static_cast<char>(c);
      return out + 1;
    }
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\f': *out++ = 'f'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xf];
    }
    return out;
  }

  void PutByte(char c) {
    buffer_[used_++] = c;
    if (used_ == sizeof buffer_) Flush();
  }

  void Flush() {
    if (used_ && ok_) ok_ = sink_(buffer_, used_);
    used_ = 0;
  }

  std::function<bool(const char*, size_t)> sink_;
  char buffer_[64 * 1024];
  size_t used_ = 0;
  bool ok_ = true;
};

void PutStatementsMembers(TOutputStream& out, const TGenStatements& s) {
  out.Put("\"insert\": ");
  out.PutJsonString(s.Insert);
  out.Put(", \"modify\": ");
  out.PutJsonString(s.Modify);
  out.Put(", \"delete\": ");
  out.PutJsonString(s.Delete);
  out.Put(", \"refresh\": ");
  out.PutJsonString(s.Refresh);
}

void PutStatementsJson(TOutputStream& out, const TGenStatements& s) {
  out.Put("{");
  PutStatementsMembers(out, s);
  out.Put("}\n");
}

void PutStatementsText(TOutputStream& out, const TGenStatements& s) {
  const std::string_view blankLine = "\r\n\r\n";
  out.Put(s.Insert);
  out.Put(blankLine);
  out.Put(s.Modify);
  out.Put(blankLine);
  out.Put(s.Delete);
  out.Put(blankLine);
  out.Put(s.Refresh);
  out.Put("\r\n");
}

// Everything written lands in bytes.
TOutputStream ByteArrayStream(QByteArray& bytes) {
  return TOutputStream([&bytes](const char* data, size_t size) {
    bytes.append(data, static_cast<qsizetype>(size));
    return true;
  });
}

// What `put` writes, collected in memory; `expected` bytes are reserved first.
template <typename Put>
QByteArray Collected(Put put, size_t expected = 0) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(expected));
  TOutputStream stream = ByteArrayStream(bytes);
  put(stream);
  stream.Finish();
  return bytes;
}

bool WriteToStandardOutput(const char* data, size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

bool ReportedWrite(bool written) {
  // A full disk or a closed pipe must not look like success.
  if (!written || std::fflush(stdout) != 0) {
    PrintError(QStringLiteral("cannot write to standard output"));
    return false;
  }
  return true;
}

}  // namespace

QByteArray JsonString(const std::string& text) {
  return Collected([&](TOutputStream& out) { out.PutJsonString(text); });
}

QByteArray TextLineName(const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  QByteArray line;
  line.reserve(static_cast<qsizetype>(name.size()));
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f && c != '\\') {
      line += ch;
      continue;
    }
    line += '\\';
    switch (c) {
      case '\\': line += '\\'; break;
      case '\t': line += 't'; break;
      case '\n': line += 'n'; break;
      case '\r': line += 'r'; break;
      default:
        line += 'x';
        line += kHex[c >> 4];
        line += kHex[c & 0xf];
    }
  }
  return line;
}

QByteArray StatementsJsonMembers(const TGenStatements& s) {
  return Collected([&](TOutputStream& out) { PutStatementsMembers(out, s); });
}

QByteArray StatementsJson(const TGenStatements& s) {
  return Collected([&](TOutputStream& out) { PutStatementsJson(out, s); });
}

QByteArray StatementsText(const TGenStatements& s) {
  const size_t size = s.Insert.size() + s.Modify.size() + s.Delete.size() + s.Refresh.size() + 16;
  return Collected([&](TOutputStream& out) { PutStatementsText(out, s); }, size);
}

bool WriteOutput(const QByteArray& bytes) {
  return ReportedWrite(WriteToStandardOutput(bytes.constData(), static_cast<size_t>(bytes.size())));
}

int PrintStatements(const TGenStatements& statements, bool asText) {
  // Streamed: a whole database's or a wide table's statements are not held a second time.
  auto stream = std::make_unique<TOutputStream>(WriteToStandardOutput);
  if (asText)
    PutStatementsText(*stream, statements);
  else
    PutStatementsJson(*stream, statements);
  return ReportedWrite(stream->Finish()) ? kExitOk : kExitFailed;
}

void PrintError(const QString& message) {
  QString line = message;
  // CR and LF are replaced one by one, so a CR LF pair becomes two blanks.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stderr, "%s: %s\n", kProgramName, line.toLocal8Bit().constData());
  std::fflush(stderr);
}

QString JsonTypeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("undefined");
}

void AddStandardOptions(QCommandLineParser& parser, const TStandardOptions& options) {
  parser.addOption(options.Help);
  parser.addOption(options.Version);
}

std::optional<int> HandleStandardOptions(const QCommandLineParser& parser, const TStandardOptions& options,
                                         const QString& usage, const QString& more) {
  QString text;
  if (parser.isSet(options.Help)) {
    text = parser.helpText();
    // Qt names the program as it was started; the help names the command instead.
    const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(started)) text.replace(0, started.size(), QStringLiteral("Usage: ") + usage);
    if (!more.isEmpty()) text += '\n' + more;
  } else if (parser.isSet(options.Version)) {
    text = QStringLiteral("%1 %2\n").arg(kProgramName, KOVREL_VERSION);
  } else {
    return std::nullopt;
  }
  return WriteOutput(text.toLocal8Bit()) ? kExitOk : kExitFailed;
}

std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const TStandardOptions& options,
                                         const QStringList& args, const QString& command, bool positional) {
  if (!parser.parse(args)) {
    PrintError(command + ": " + parser.errorText());
    return kExitFailed;
  }
  if (std::optional<int> status = HandleStandardOptions(parser, options, args.value(0))) return status;
  if (!positional && !parser.positionalArguments().isEmpty()) {
    PrintError(command + ": unexpected argument \"" + parser.positionalArguments().first() + "\"");
    return kExitFailed;
  }
  return std::nullopt;
}
