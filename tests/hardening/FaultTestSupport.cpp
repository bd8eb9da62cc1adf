/*
 * Drives the designer without a user: a fixture opens the main window, collects its errors in a
 * list and runs the editor dialog through a callback. Login prompts are answered by a timer, which
 * keeps firing inside the prompt's own event loop. Captured output comes from two places, the
 * stderr descriptor and Qt's message handler, and is joined when read; the stderr part is there
 * only after the capture has stopped.
 */
#include "tests/hardening/FaultTestSupport.h"

#include "host/classes/TModuleFile.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

TPromptAnswers::TPromptAnswers(std::deque<std::string> passwords)
    : passwords_(std::move(passwords)), timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(10);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!prompt || !prompt->isVisible()) return;
    ++asked_;
    if (passwords_.empty()) return prompt->reject();
    prompt->setTextValue(QString::fromStdString(passwords_.front()));
    passwords_.pop_front();
    prompt->accept();
  });
  timer_->start();
}

// Defined here because the header only declares QTimer, and deleting the timer needs the full
// type.
TPromptAnswers::~TPromptAnswers() = default;

namespace {
// Qt messages can come from any thread, so the handler, the clearing and the reading share this
// lock.
std::mutex gMessagesLock;
std::string gMessages;

void Collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  gMessages += std::string(context.category ? context.category : "") + ": " + message.toStdString() + "\n";
}
}  // namespace

TCapturedOutput::TCapturedOutput() {
  {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    gMessages.clear();
  }
  previousHandler_ = qInstallMessageHandler(Collect);
  QLoggingCategory::setFilterRules("*.debug=true\n*.info=true");
  file_ = dir_.filePath("stderr");
  // Flushed first, so that text still buffered goes to the real stderr and not into the file.
  std::fflush(stderr);
  savedStderr_ = dup(2);
  const int fd = open(file_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 2);
    close(fd);
  }
}

TCapturedOutput::~TCapturedOutput() { Stop(); }

// Takes effect once, so the destructor may call it again. The flush comes before descriptor 2 is
// put back, so that the last lines reach the file, and the file is read after that.
void TCapturedOutput::Stop() {
  if (stopped_) return;
  stopped_ = true;
  std::fflush(stderr);
  if (savedStderr_ >= 0) {
    dup2(savedStderr_, 2);
    close(savedStderr_);
  }
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previousHandler_);
  stderr_ = ReadAll(file_).toStdString();
}

std::string TCapturedOutput::Text() const {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  return stderr_ + gMessages;
}

QByteArray ServerModule(const std::string& socket, const std::string& database, const std::string& user,
                        const std::string& table) {
  TComponent module;
  module.SetName("Customers");
  auto* connection = new TKVRConnection(&module);
  connection->SetName("Connection1");
  connection->SetDriverName("PostgreSQL");
  connection->SetHostName(socket);
  connection->SetDatabase(database);
  connection->SetUserName(user);
  auto* tableSet = new TKVRTable(&module);
  tableSet->SetName("tblCustomer");
  tableSet->SetTableName(table);
  tableSet->SetSQLConnection(connection);
  auto* update = new TKVRUpdateSQL(&module);
  update->SetName("updCustomer");
  update->SetDataSet(tableSet);
  return FormatModule(module);
}

void DesignerFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  window_ = std::make_unique<TMainWindow>();
  window_->ErrorSink = [this](const QString& message) { errors_ << message; };
  // Discard answers the question about unsaved changes, so that no box waits for a user.
  window_->AskSave = [](const QString&) { return QMessageBox::Discard; };
  window_->show();
}

void DesignerFixture::TearDown() {
  window_.reset();
  TSQLConnection::SetLoginPrompt({});
}

// Uses EXPECT and a return, since ASSERT needs a void function. The trigger call blocks while the
// dialog is open, and drive runs in that time.
bool DesignerFixture::RunEditor(const char* component, const std::function<void(QDialog&)>& drive) {
  TComponent* target = Find(component);
  EXPECT_TRUE(target) << component;
  if (!target) return false;
  std::unique_ptr<QMenu> menu = window_->ComponentMenu(target);
  QAction* verb = menu->actions().value(0);
  EXPECT_TRUE(verb && verb->text() == "&KVRUpdateSQL Editor...");
  if (!verb) return false;
  return WithModalDialog([&] { verb->trigger(); }, drive);
}
