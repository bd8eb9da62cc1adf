// Params read as each engine's client library would read them: no password hides in them, and
// the limits are whole seconds.
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/engines/MariaDBOptionFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
using TEngine = TSQLConnection::TEngine;

TEST(ConnectionParams, APasswordIsRefusedHoweverTheLibrarySplitsIt) {
  const struct {
    TEngine engine;
    std::vector<std::string> params;
  } cases[] = {
      {TEngine::PostgreSQL, {"password=hunter2"}},
      {TEngine::PostgreSQL, {"sslmode=disable password=hunter2"}},
      {TEngine::PostgreSQL, {"sslmode=disable\tpassword=hunter2"}},
      {TEngine::PostgreSQL, {"sslmode=disable;password = hunter2"}},
      {TEngine::PostgreSQL, {"application_name='a b' password='x y'"}},
      {TEngine::PostgreSQL, {"postgresql://user:hunter2@/db"}},
      {TEngine::PostgreSQL, {"sslmode=require sslpassword=hunter2"}},
      {TEngine::PostgreSQL, {"dbname=postgresql://user:hunter2@/db"}},
      {TEngine::PostgreSQL, {"dbname='host=/s password=hunter2'"}},
      {TEngine::MariaDB, {"UNIX_SOCKET=/s;MARIADB_OPT_TLS_PASSPHRASE=hunter2"}},
      {TEngine::MariaDB, {"tls-passphrase=hunter2"}},
      {TEngine::MariaDB, {"UNIX_SOCKET=/s;PASSWORD=hunter2"}},
      {TEngine::MariaDB, {" Password = hunter2"}},
      {TEngine::SQLite, {"password=hunter2"}},
  };
  for (const auto& c : cases) {
    try {
      ReadConnectionParams(c.engine, c.params, "Conn1");
      ADD_FAILURE() << "accepted: " << c.params.front();
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Conn1"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
}

TEST(ConnectionParams, APasswordIsRefusedWhenSetAlsoBesideALineThatLibpqCannotRead) {
  const std::vector<std::vector<std::string>> cases = {
      {"application_name='a;b' password=hunter2", "9"},
      {"UNIX_SOCKET=/s", "options='-c a=1;b=2' password=hunter2"},
  };
  for (const auto& params : cases) {
    try {
      RefusePasswordInParams(params, "Conn1");
      ADD_FAILURE() << "accepted: " << params.front() << " / " << params.back();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(RefusePasswordInParams({"application_name='password=x;y'", "9"}, "Conn1"));
}

// What a message shows of a connection string: rebuilt from libpq's reading, secrets masked.
TEST(ConnectionParams, CredentialsInAQuotedConnectionStringAreMasked) {
  const struct {
    std::string text, shown;
    bool carries;  // read alone, as a database name or host would be
  } cases[] = {
      {"postgresql://alice:hunter2@db.example:5433/shop", "postgresql://alice:***@db.example:5433/shop", true},
      {"postgres://alice:hunter%32@/shop?host=/run/pg&sslpassword=x",
       "postgres://alice:***@%2Frun%2Fpg/shop?sslpassword=***", true},
      // libpq gives its options in an order of its own.
      {"host=/run/pg dbname=shop password='hunter 2'", "password=*** dbname=shop host=/run/pg", true},
      {"dbname='user=u password=hunter2'", "dbname='user=u password=***'", true},
      {"postgresql://alice:hunter2@[::1/shop", "postgresql://***", true},
      {"database \"postgresql://a:hunter2@/x\" does not exist", "database \"postgresql://a:***@/x\" does not exist",
       false},
      {"shop", "shop", false},
      {"host=/run/pg dbname=shop", "host=/run/pg dbname=shop", false},
      {"postgresql:///shop", "postgresql:///shop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskCredentials(c.text), c.shown) << c.text;
    EXPECT_EQ(CarriesSecret(c.text), c.carries) << c.text;
  }
}

TEST(ConnectionParams, WhatTheLibraryCannotReadIsRefusedAndTheRestPassesOn) {
  EXPECT_THROW(ReadConnectionParams(TEngine::PostgreSQL, {"sslmode='disable"}, "Conn1"), EDatabaseError);
  EXPECT_THROW(ReadConnectionParams(TEngine::PostgreSQL, {"no_such_option=1"}, "Conn1"), EDatabaseError);
  // A quoted value with a blank is one value to libpq, not a key.
  const TConnectionSettings pg =
      ReadConnectionParams(TEngine::PostgreSQL, {"application_name='password=x'", "sslmode=disable"}, "Conn1");
  EXPECT_EQ(pg.driverOptions, (QStringList{"application_name='password=x'", "sslmode=disable"}));
  const TConnectionSettings my =
      ReadConnectionParams(TEngine::MariaDB, {"UNIX_SOCKET=/run/s; MYSQL_READ_DEFAULT_FILE = /f"}, "Conn1");
  EXPECT_EQ(my.driverOptions, (QStringList{"UNIX_SOCKET=/run/s"}));
  EXPECT_EQ(my.optionFile, "/f");
}

TEST(ConnectionParams, LimitsAreWholeSecondsFromOneToAnHour) {
  const TConnectionSettings s = ReadConnectionParams(
      TEngine::PostgreSQL, {"connect_timeout=7", "STATEMENT_TIMEOUT=3600; lock_timeout=1"}, "Conn1");
  EXPECT_EQ(s.timeouts.connect, 7);
  EXPECT_EQ(s.timeouts.statement, 3600);
  EXPECT_EQ(s.timeouts.lock, 1);
  EXPECT_TRUE(s.driverOptions.isEmpty());
  const TTimeouts defaults = ReadConnectionParams(TEngine::SQLite, {}, "Conn1").timeouts;
  EXPECT_EQ(defaults.connect, 5);
  EXPECT_EQ(defaults.statement, 5);
  EXPECT_EQ(defaults.lock, 3);
  for (const char* bad : {"0", "-1", "3601", "abc", "1.5", "", "99999", "99999999999", "1x44444444444"}) {
    try {
      ReadConnectionParams(TEngine::MariaDB, {std::string("LOCK_TIMEOUT=") + bad}, "Conn1");
      ADD_FAILURE() << bad;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("LOCK_TIMEOUT"), std::string::npos) << e.what();
    }
  }
}

TEST(ConnectionParams, OptionFilePasswordOfTheClientGroups) {
  std::istringstream file(
      "# a comment\n[mysqld]\npassword=server\n[client]\nuser = me\npassword = \"s3 cret\"\n"
      "[other]\npassword=other\n[kovrel]\npass_word=nope\n");
  EXPECT_EQ(ReadOptionFilePassword(file, ""), "s3 cret");
  std::istringstream extra("[kovrel]\npassword=mine\n");
  EXPECT_EQ(ReadOptionFilePassword(extra, "Kovrel"), "mine");
  std::istringstream none("[client\npassword=broken-group\n");
  EXPECT_EQ(ReadOptionFilePassword(none, ""), "");
}

// A file that gives the same byte over and over, up to a size, counting what was taken.
class TRepeatedByte : public std::streambuf {
public:
  TRepeatedByte(char byte, std::size_t size) : size_(size) { block_.assign(64 * 1024, byte); }
  std::size_t Taken() const { return given_ - static_cast<std::size_t>(egptr() - gptr()); }

protected:
  int_type underflow() override {
    if (given_ >= size_) return traits_type::eof();
    setg(block_.data(), block_.data(), block_.data() + block_.size());
    given_ += block_.size();
    return traits_type::to_int_type(block_[0]);
  }

private:
  std::string block_;
  std::size_t size_;
  std::size_t given_ = 0;
};

TEST(ConnectionParams, AnOptionFileIsReadOnlyToTheLimitAlsoWithoutLineBreaks) {
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  TRepeatedByte oneLine('x', 64 * 1024 * 1024);
  std::istream in(&oneLine);
  EXPECT_EQ(ReadOptionFilePassword(in, ""), "");
  EXPECT_LE(oneLine.Taken(), kLimit + 1);

  // What comes before the limit is read; a line that the limit cuts is not.
  std::string file = "[client]\npassword=early\n";
  file += "password=" + std::string(kLimit, 'y') + "\n";
  std::istringstream cut(file);
  const std::string got = ReadOptionFilePassword(cut, "");
  EXPECT_TRUE(got == "early") << got.substr(0, 40);
}
}  // namespace
