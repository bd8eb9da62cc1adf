// The manual pages against the programs' own --help: the same options with the same value names,
// and for kovrel-updatesql the same commands, so that neither changes without the other.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <ostream>
#include <set>
#include <string>

namespace {

using TOptions = std::set<std::string>;

// "--driver NAME" or "-h, --help": an option as both sources spell it, value names included.
TOptions HelpOptions(const QByteArray& help) {
  TOptions options;
  bool inOptions = false;
  // An option's own column ends at the first run of two blanks; its text follows.
  static const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}|$)"));
  for (const QString& line : QString::fromUtf8(help).split('\n')) {
    if (line.trimmed().isEmpty()) inOptions = false;
    if (line == QLatin1String("Options:")) {
      inOptions = true;
      continue;
    }
    if (!inOptions) continue;
    const QRegularExpressionMatch m = optionLine.match(line);
    if (m.hasMatch()) options.insert(m.captured(1).replace('<', "").replace('>', "").toStdString());
  }
  return options;
}

// The command names of kovrel-updatesql's "Commands:" list.
std::set<std::string> HelpCommands(const QByteArray& help) {
  std::set<std::string> commands;
  bool inCommands = false;
  for (const QString& line : QString::fromUtf8(help).split('\n')) {
    if (line == QLatin1String("Commands:")) {
      inCommands = true;
    } else if (inCommands && line.startsWith(QLatin1String("  "))) {
      commands.insert(line.trimmed().section(' ', 0, 0).toStdString());
    } else {
      inCommands = false;
    }
  }
  return commands;
}

// A macro line's arguments, joined as groff sets them for .BR and .BI (no blank between two).
std::string MacroText(const QString& line) {
  static const QRegularExpression argument(QStringLiteral("\"((?:[^\"]|\"\")*)\"|(\\S+)"));
  QString text;
  auto it = argument.globalMatch(line.section(' ', 1));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    text += m.hasCaptured(1) ? m.captured(1).replace(QLatin1String("\"\""), QLatin1String("\"")) : m.captured(2);
  }
  return text.replace(QLatin1String("\\-"), QLatin1String("-")).toStdString();
}

// The options a page gives, by section: "" for the program's own (under OPTIONS), a command's
// name for those of its subsection under COMMANDS. An option is the first line of a tagged
// paragraph (.TP) that is set in bold and starts with a dash.
std::map<std::string, TOptions> PageOptions(const QString& page) {
  QFile file(QStringLiteral(KOVREL_SOURCE_DIR "/docs/man/") + page);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  std::map<std::string, TOptions> options;
  std::string section;
  bool inCommands = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QLatin1String(".SH "))) {
      inCommands = line == QLatin1String(".SH COMMANDS");
      section.clear();
    } else if (inCommands && line.startsWith(QLatin1String(".SS "))) {
      section = line.mid(4).trimmed().toStdString();
      options[section];
    } else if (line == QLatin1String(".TP") && i + 1 < lines.size()) {
      const QString& tag = lines[i + 1];
      if (tag.startsWith(QLatin1String(".B")) && MacroText(tag).starts_with('-')) options[section].insert(MacroText(tag));
    }
  }
  return options;
}

std::string Listed(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "nothing" : text;
}

// Fails with what only one of the two has, so the message says which text to change.
void ExpectSame(const std::set<std::string>& help, const std::set<std::string>& page, const std::string& where) {
  std::set<std::string> onlyHelp, onlyPage;
  for (const std::string& o : help)
    if (!page.count(o)) onlyHelp.insert(o);
  for (const std::string& o : page)
    if (!help.count(o)) onlyPage.insert(o);
  EXPECT_TRUE(onlyHelp.empty() && onlyPage.empty())
      << where << ": only in --help: " << Listed(onlyHelp) << "; only in the manual page: " << Listed(onlyPage);
}

QByteArray Help(const QString& program, const QStringList& args) {
  const TProgramRun run = RunProgram(program, args);
  EXPECT_EQ(run.ExitCode, 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": " << run.Err.toStdString();
  return run.Out;
}

// The EXIT STATUS section of a page: the statuses it tags (.TP) and the words it sets in bold
// in its running text, where it names the commands that end with each.
struct TExitStatusSection {
  std::set<std::string> Statuses;
  std::set<std::string> BoldWords;
};

TExitStatusSection ExitStatusSection(const QString& page) {
  QFile file(QStringLiteral(KOVREL_SOURCE_DIR "/docs/man/") + page);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  TExitStatusSection section;
  bool inside = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QLatin1String(".SH "))) inside = line == QLatin1String(".SH \"EXIT STATUS\"");
    if (!inside) continue;
    if (line == QLatin1String(".TP") && i + 1 < lines.size()) {
      section.Statuses.insert(MacroText(lines[++i]));
    } else if (line.startsWith(QLatin1String(".B ")) || line.startsWith(QLatin1String(".BR "))) {
      // .BR alternates bold and roman: the bold words are the first of each pair.
      static const QRegularExpression argument(QStringLiteral("\"((?:[^\"]|\"\")*)\"|(\\S+)"));
      auto it = argument.globalMatch(line.section(' ', 1));
      for (int k = 0; it.hasNext(); ++k) {
        const QRegularExpressionMatch m = it.next();
        if (line.startsWith(QLatin1String(".BR ")) && k % 2 == 1) continue;
        for (const QString& word : (m.hasCaptured(1) ? m.captured(1) : m.captured(2)).split(' '))
          section.BoldWords.insert(word.toStdString());
      }
    }
  }
  return section;
}

TEST(InstallManPages, KovrelIdeOptionsAreThoseOfItsHelp) {
  const auto page = PageOptions(QStringLiteral("kovrel-ide.1"));
  const TOptions help = HelpOptions(Help(KOVREL_IDE, {"--help"}));
  ASSERT_FALSE(help.empty()) << "no options read from kovrel-ide --help";
  ExpectSame(help, page.count("") ? page.at("") : TOptions{}, "kovrel-ide.1 OPTIONS");
  EXPECT_EQ(page.size(), 1u) << "kovrel-ide has no commands, so its page has no COMMANDS subsections";
}

TEST(InstallManPages, KovrelUpdatesqlCommandsAndOptionsAreThoseOfItsHelp) {
  auto page = PageOptions(QStringLiteral("kovrel-updatesql.1"));
  const QByteArray main = Help(KOVREL_UPDATESQL, {"--help"});
  const TOptions common = HelpOptions(main);
  ASSERT_FALSE(common.empty()) << "no options read from kovrel-updatesql --help";
  ExpectSame(common, page[""], "kovrel-updatesql.1 OPTIONS");

  const std::set<std::string> commands = HelpCommands(main);
  ASSERT_FALSE(commands.empty()) << "no commands read from kovrel-updatesql --help";
  std::set<std::string> sections;
  for (const auto& [name, options] : page)
    if (!name.empty()) sections.insert(name);
  ExpectSame(commands, sections, "kovrel-updatesql.1 COMMANDS");

  // Every command takes --help and --version too; the page tells them once, under OPTIONS.
  for (const std::string& command : commands) {
    TOptions own;
    for (const std::string& o : HelpOptions(Help(KOVREL_UPDATESQL, {QString::fromStdString(command), "--help"})))
      if (!common.count(o)) own.insert(o);
    ExpectSame(own, page[command], "kovrel-updatesql.1 COMMANDS " + command);
  }

  // One exit policy: its three statuses, and every command named where the page says which of
  // them it ends with; a new command must be placed there too.
  const TExitStatusSection exit = ExitStatusSection(QStringLiteral("kovrel-updatesql.1"));
  EXPECT_EQ(exit.Statuses, (std::set<std::string>{"0", "1", "2"})) << Listed(exit.Statuses);
  std::set<std::string> unnamed;
  for (const std::string& command : commands)
    if (!exit.BoldWords.count(command)) unnamed.insert(command);
  EXPECT_TRUE(unnamed.empty()) << "EXIT STATUS does not say how these end: " << Listed(unnamed);
}

}  // namespace
