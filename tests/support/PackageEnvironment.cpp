// The real design package, loaded from its file as the program loads it, for every case. A
// test program compiles this file in and defines KOVREL_PACKAGE_FILE.
#include "host/packages/PackageLoader.h"

#include <gtest/gtest.h>

namespace {
class PackageEnvironment : public ::testing::Environment {
public:
  void SetUp() override { TPackageLoader::Instance().LoadPackage(KOVREL_PACKAGE_FILE); }
  void TearDown() override { TPackageLoader::Instance().UnloadAll(); }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kPackage =
    ::testing::AddGlobalTestEnvironment(new PackageEnvironment);
}  // namespace
