// Module files: any bytes give a module or a module-file error that names the file, and a module
// that was read writes out as text that reads back to the same text.
#include "fuzz/FuzzCheck.h"
#include "host/classes/TModuleFile.h"
#include "runtime/RuntimeClasses.h"
#include "runtime/TKVRUpdateSQL.h"

#include <exception>
#include <string>

namespace {

constexpr const char* kFileName = "fuzz.kvm";

std::unique_ptr<TComponent> Parse(const QByteArray& json) {
  try {
    return ParseModule(json, kFileName, FindRuntimeClass);
  } catch (const EModuleFileError& e) {
    // "file: place: what", on one line, whatever the file holds: a NUL or a line break from the
    // file would cut the message short or split it.
    const std::string message = e.what();
    const std::string prefix = std::string(kFileName) + ": ";
    // A key in the place may itself hold ": ", so the last one ends the place.
    const std::size_t what = message.rfind(": ");
    bool oneLine = true;
    for (char c : message) oneLine = oneLine && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    if (message.rfind(prefix, 0) != 0 || what == std::string::npos || what <= prefix.size() ||
        what + 2 >= message.size() || !oneLine) {
      std::fprintf(stderr, "message: %s\n", message.c_str());
      FUZZ_CHECK(false, "the error is not \"file: place: what\" on one line");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected exception: %s\n", e.what());
    FUZZ_CHECK(false, "a failure that is not a module-file error");
  } catch (...) {
    FUZZ_CHECK(false, "a failure that is not an exception of the host");
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::unique_ptr<TComponent> module = Parse(json);
  if (!module) return 0;

  // What was read is written in a normal form; that form must read back to itself.
  const QByteArray written = FormatModule(*module);
  std::unique_ptr<TComponent> again;
  try {
    again = ParseModule(written, kFileName, FindRuntimeClass);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n--- written:\n%s\n", e.what(), written.constData());
    FUZZ_CHECK(false, "a written module does not read back");
  }
  FUZZ_CHECK(again->ComponentCount() == module->ComponentCount(), "components lost on the way");
  FUZZ_CHECK(FormatModule(*again) == written, "a written module reads back different");
  return 0;
}
