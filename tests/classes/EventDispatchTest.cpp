// Event dispatch: a handler's error reaches the reporter and nothing escapes.
#include "host/classes/EventDispatch.h"
#include "host/classes/Exception.h"

#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Installs a recording reporter for one test and puts the previous one back.
class Dispatch : public ::testing::Test {
protected:
  void SetUp() override {
    // The reporter captures this fixture, so it must not stay installed once the test object is
    // gone.
    previous_ = SetErrorReporter([this](const std::string& m) { messages.push_back(m); });
  }
  // Installs the saved reporter whatever the test left in place, so a test may swap or clear the
  // reporter without restoring it.
  void TearDown() override { SetErrorReporter(previous_); }
  std::vector<std::string> messages;

private:
  TErrorReporter previous_;
};

TEST_F(Dispatch, ReporterGetsTheHandlersMessage) {
  // The first two errors carry a text, 42 has none and becomes "Unknown error", and the last
  // handler throws nothing: four dispatches give three messages.
  DispatchEvent([] { throw EInvalidCast("TA is not TB"); });
  DispatchEvent([] { throw std::runtime_error("disk gone"); });
  DispatchEvent([] { throw 42; });
  DispatchEvent([] {});
  EXPECT_EQ(messages, (std::vector<std::string>{"TA is not TB", "disk gone", "Unknown error"}));
}

TEST_F(Dispatch, AFailingReporterStillLetsNothingEscape) {
  SetErrorReporter([](const std::string&) { throw std::runtime_error("reporter broke"); });
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(DispatchEvent([] { throw Exception("first"); }));
  // Stderr gets the handler's own message, "first", and not the reporter's "reporter broke".
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: first\n");
}

TEST_F(Dispatch, WithoutAReporterTheMessageGoesToStderr) {
  SetErrorReporter(nullptr);
  testing::internal::CaptureStderr();
  DispatchEvent([] { throw Exception("no reporter"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: no reporter\n");
}

TEST_F(Dispatch, SetErrorReporterReturnsTheOneItReplaces) {
  TErrorReporter mine = SetErrorReporter(nullptr);
  ASSERT_TRUE(mine);
  // "direct" arrives by this plain call and "again" through the dispatch; both in one vector show
  // that the returned reporter is the fixture's.
  mine("direct");
  SetErrorReporter(mine);
  DispatchEvent([] { throw Exception("again"); });
  EXPECT_EQ(messages, (std::vector<std::string>{"direct", "again"}));
}

TEST_F(Dispatch, BoundHandlerRunsThroughTheDispatch) {
  QObject sender;
  int runs = 0;
  BindEvent(&sender, &QObject::objectNameChanged, &sender, [&] {
    ++runs;
    throw Exception("handler failed");
  });
  // Qt emits objectNameChanged only when the name really changes, here from empty to "changed",
  // and runs the handler before setObjectName returns.
  EXPECT_NO_THROW(sender.setObjectName("changed"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(messages, std::vector<std::string>{"handler failed"});
}

}  // namespace
