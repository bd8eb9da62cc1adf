// The build tool as the build runs it: a bad map stops the build with a message that points at it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the bitmap generator as a child process and judges it by its exit status, what it prints
// and the file it writes. Each test gets a fresh scratch directory, fills it with maps through
// Write, passes the returned paths to Run, and then inspects the TRun and the output file. One
// test covers a successful build; the other feeds in faulty maps and checks that an existing
// output keeps its content.
struct TRun {
  int Status;
  std::string Output;
};

class Bmpgen : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bmpgen-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and dir_ can take the name
    // only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  TRun Run(const std::vector<std::string>& args) {
    // The quotes keep a path with spaces as one argument; an apostrophe inside an argument would
    // end the quoting early.
    std::string command = "'" KOVREL_BMPGEN "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // Diagnostics go to standard error, and popen captures only standard output, so the two are
    // joined.
    command += " 2>&1";
    TRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.Output.append(buffer, n);
    const int status = pclose(pipe);
    // -1 also covers a child ended by a signal, which has no exit code.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // Each row takes 25 characters with its line feed, so pixel x of row y is at y * 25 + x.
  static std::string Blank() {
    std::string text;
    for (int i = 0; i < 24; ++i) text += std::string(24, '.') + "\n";
    return text;
  }

  fs::path dir_;
};

TEST_F(Bmpgen, WritesOneBitmapPerMapNamedInUpperCase) {
  const std::string a = Write("TKVRFirst.pix", Blank());
  std::string second = Blank();
  second[0] = 'k';
  const std::string b = Write("TKVRSecond.pix", second);
  const std::string out = (dir_ / "out.cpp").string();
  const TRun run = Run({out, a, b});
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::ifstream in(out);
  std::stringstream source;
  source << in.rdbuf();
  const std::string text = source.str();
  EXPECT_NE(text.find("kPaletteBitmaps[2]"), std::string::npos);
  EXPECT_LT(text.find("{\"TKVRFIRST\", kTKVRFIRST, sizeof kTKVRFIRST}"),
            text.find("{\"TKVRSECOND\", kTKVRSECOND, sizeof kTKVRSECOND}"));
  EXPECT_NE(text.find("kTKVRSECOND[392]"), std::string::npos);
  EXPECT_FALSE(fs::exists(out + ".tmp"));
}

TEST_F(Bmpgen, RefusesBadMapsAndLeavesTheOutputAlone) {
  std::string badChar = Blank();
  badChar[2 * 25 + 4] = 'Z';  // third row, fifth column
  std::string shortRow = Blank();
  shortRow.erase(5 * 25, 1);  // sixth row one pixel short
  std::string colouredCorner = Blank();
  // Offset 575 starts the last row. 'w' is a valid colour, so only the corner rule can refuse this
  // map.
  colouredCorner[23 * 25] = 'w';
  struct {
    std::string Name, Text, Message;
  } const cases[] = {
      {"BadChar.pix", badChar, "BadChar.pix:3:5: unknown colour character 'Z'"},
      {"ShortRow.pix", shortRow, "ShortRow.pix:6:24: row has 23 pixels, expected 24"},
      {"Rows.pix", std::string(24, '.') + "\n", "Rows.pix:1: map has 1 rows, expected 24"},
      {"Corner.pix", colouredCorner, "Corner.pix: the bottom-left pixel must be the background"},
  };
  const std::string good = Write("Good.pix", Blank());
  const std::string out = Write("out.cpp", "previous\n");
  for (const auto& c : cases) {
    const std::string bad = Write(c.Name, c.Text);
    // The good map goes first, so the refusal comes with a usable map already on the command line.
    const TRun run = Run({out, good, bad});
    EXPECT_NE(run.Status, 0) << c.Name;
    EXPECT_NE(run.Output.find((dir_ / c.Message).string()), std::string::npos) << run.Output;
    std::ifstream in(out);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "previous") << c.Name;
  }
  const TRun missing = Run({out, (dir_ / "Missing.pix").string()});
  EXPECT_NE(missing.Status, 0);
  EXPECT_NE(missing.Output.find("Missing.pix: cannot read"), std::string::npos) << missing.Output;
  EXPECT_NE(Run({}).Status, 0);
}

}  // namespace
