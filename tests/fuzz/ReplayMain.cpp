// Feeds files to a fuzz target's entry function, the way libFuzzer replays inputs, so that the seed
// corpus and every kept regression input run in the normal test suite. Arguments are files or
// folders (every file in them, in name order); a folder with nothing in it is a failure. Paths
// after "--optional" may be missing, as the regression folder of a target that never failed is.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char* argv[]) {
  int inputs = 0;
  bool optional = false;
  for (int a = 1; a < argc; ++a) {
    if (argv[a] == std::string("--optional")) {
      optional = true;
      continue;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    if (optional && !fs::exists(argv[a], ec)) continue;
    if (fs::is_directory(argv[a], ec)) {
      for (const auto& entry : fs::directory_iterator(argv[a], ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      if (files.empty()) {
        std::fprintf(stderr, "%s: no inputs\n", argv[a]);
        return 2;
      }
    } else if (fs::is_regular_file(argv[a], ec)) {
      files.emplace_back(argv[a]);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[a]);
      return 2;
    }
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad()) {
        std::fprintf(stderr, "%s: cannot read\n", file.c_str());
        return 2;
      }
      // Named first, so that a crash shows which input it was.
      std::fprintf(stderr, "running %s (%zu bytes)\n", file.c_str(), bytes.size());
      // A copy of just the input's size, so that reading past it is caught as it is under libFuzzer.
      std::vector<unsigned char> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
      ++inputs;
    }
  }
  std::fprintf(stderr, "%d inputs, no faults\n", inputs);
  return inputs > 0 ? 0 : 2;
}
