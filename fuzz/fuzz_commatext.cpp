// Comma text and line splitting of string lists: any bytes are read without fault, and what a
// list writes it reads back as the same lines.
#include "fuzz/FuzzCheck.h"
#include "host/classes/TStrings.h"

#include <string>

namespace {

void CheckCommaRoundTrip(const TStringList& list) {
  TStringList back;
  back.SetCommaText(list.CommaText());
  FUZZ_CHECK(back.Items() == list.Items(), "comma text does not read back as the same lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  TStringList names;
  names.SetCommaText(text);
  CheckCommaRoundTrip(names);

  TStringList lines;
  lines.SetText(text);
  for (const std::string& line : lines.Items())
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a line holds a line break");
  TStringList back;
  back.SetText(lines.Text());
  FUZZ_CHECK(back.Items() == lines.Items(), "text does not read back as the same lines");
  // Lines of any content, blanks, quotes and commas included, must survive comma text as well.
  CheckCommaRoundTrip(lines);
  return 0;
}
