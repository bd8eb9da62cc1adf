#pragma once
// The throwaway database servers of a benchmark: those of KOVREL_SERVERS_ENV when the caller
// started them, else the benchmark's own, started here and stopped again when it ends.
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

class TBenchServers {
public:
  TBenchServers() {
    std::string path = qEnvironmentVariable("KOVREL_SERVERS_ENV").toStdString();
    if (path.empty()) {
      state_ = folder_.path() + "/servers";
      QProcess::execute(KOVREL_SERVERS_SCRIPT, {"start", state_});
      path = (state_ + "/env").toStdString();
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  ~TBenchServers() {
    if (!state_.isEmpty()) QProcess::execute(KOVREL_SERVERS_SCRIPT, {"stop", state_});
  }
  TBenchServers(const TBenchServers&) = delete;
  TBenchServers& operator=(const TBenchServers&) = delete;

  // KOVREL_PG_SOCKET, KOVREL_PG_USER, KOVREL_PG_ERROR and the MariaDB ones, as servers.sh writes them.
  const std::map<std::string, std::string>& Env() const { return env_; }

private:
  QTemporaryDir folder_;
  QString state_;
  std::map<std::string, std::string> env_;
};

// Set-up SQL of a benchmark, which must not fail quietly.
inline void BenchExec(QSqlDatabase& db, const std::string& sql) {
  QSqlQuery q(db);
  if (!q.exec(QString::fromStdString(sql)))
    throw std::runtime_error(sql.substr(0, 80) + ": " + q.lastError().text().toStdString());
}
