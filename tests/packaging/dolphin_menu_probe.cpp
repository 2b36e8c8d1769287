// Asks KDE's own file-item machinery what Dolphin's context menu offers for the files named on the
// command line, and prints it as one line of JSON:
//   {"types": [the MIME type KIO gives each file], "menu": ["Item", "Submenu/Item", ...]}
// With --trigger TEXT it adds "command", the arguments the item whose text is TEXT runs, then
// triggers that item as a click does and waits until the program it started has ended. A dialog
// that KDE puts up instead (an untrusted service menu, a program that cannot be run) is printed on
// standard error, and the probe exits with status 3.
//
// Usage: dolphin_menu_probe [--trigger TEXT] FILE...
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>
#include <KIO/DesktopExecParser>
#include <KService>
#include <KServiceAction>

#include <cstdio>
#include <cstdlib>

// KIO keeps each service-menu item's action in the QAction's data under this type's name.
Q_DECLARE_METATYPE(KServiceAction)

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
constexpr int kExitTimedOut = 4;
constexpr int kDeadlineMilliseconds = 60 * 1000;

// "&&" is an ampersand; a lone "&" marks the letter after it as the item's keyboard shortcut.
QString withoutShortcutMarks(QString text) {
  static const QRegularExpression mark(QStringLiteral("&(.)"));
  return text.replace(mark, QStringLiteral("\\1"));
}

// Items in menu order, each submenu's items after its title and a slash, as a user reads them.
void collectItems(const QMenu& menu, const QString& prefix, QJsonArray& items) {
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator())
      continue;
    const QString text = prefix + withoutShortcutMarks(action->text());
    if (action->menu())
      collectItems(*action->menu(), text + QLatin1Char('/'), items);
    else
      items.append(text);
  }
}

QAction* findItem(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->menu()) {
      if (QAction* found = findItem(*action->menu(), text))
        return found;
    } else if (withoutShortcutMarks(action->text()) == text) {
      return action;
    }
  }
  return nullptr;
}

// KIO forks the program from this process, so it has ended once no thread here has a child left
// (Qt reaps it as soon as the event loop runs).
bool hasChildren() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks.filePath(task + QStringLiteral("/children")));
    if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
      return true;
  }
  return false;
}

// What a dialog that KDE put up in place of running the program says.
QString shownDialogText() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const auto* dialog = qobject_cast<QDialog*>(widget);
    if (!dialog || !dialog->isVisible())
      continue;
    QStringList texts{dialog->windowTitle()};
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->text().isEmpty())
        texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
  }
  return {};
}

void printLine(FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // The menu is built and triggered without ever being shown: no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // KIO's job holds the application open while it launches, and lets it quit once it has: the
  // probe itself says when it is done.
  QCoreApplication::setQuitLockEnabled(false);
  QStringList arguments = QApplication::arguments().mid(1);
  QString trigger;
  if (arguments.size() >= 2 && arguments.first() == QLatin1String("--trigger")) {
    trigger = arguments.at(1);
    arguments = arguments.mid(2);
  }
  if (arguments.isEmpty()) {
    printLine(stderr, QStringLiteral("Usage: dolphin_menu_probe [--trigger TEXT] FILE..."));
    return kExitUsage;
  }

  // Items as the view lists them: local files, each typed by KIO from its name and content.
  KFileItemList files;
  QJsonArray types;
  for (const QString& path : arguments) {
    KFileItem file(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    types.append(file.mimetype());
    files.append(file);
  }
  const KFileItemListProperties properties(files);
  KFileItemActions actions;
  actions.setItemListProperties(properties);
  QMenu menu;
  // Service menus only: plugins are other programs' code, present on some machines and not others.
  actions.addActionsTo(&menu, KFileItemActions::MenuActionSource::Services);

  QJsonArray items;
  collectItems(menu, QString(), items);
  QJsonObject report{{QStringLiteral("types"), types}, {QStringLiteral("menu"), items}};
  QAction* chosen = trigger.isEmpty() ? nullptr : findItem(menu, trigger);
  if (chosen) {
    // The command as KIO builds it to run the item: the action's Exec line, the files filled in.
    const auto serviceAction = chosen->data().value<KServiceAction>();
    KService service(*serviceAction.service());
    service.setExec(serviceAction.exec());
    const KIO::DesktopExecParser command(service, properties.urlList());
    report.insert(QStringLiteral("command"),
                  QJsonArray::fromStringList(command.resultingArguments()));
  }
  printLine(stdout, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
  if (trigger.isEmpty())
    return EXIT_SUCCESS;
  if (!chosen) {
    printLine(stderr, QStringLiteral("No item \"%1\" in the menu").arg(trigger));
    return EXIT_FAILURE;
  }

  // A refusal comes as a dialog, shown in a loop of its own that would never end here: the
  // watch runs inside that loop too, and leaves the process at once.
  bool started = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (const QString text = shownDialogText(); !text.isEmpty()) {
      printLine(stderr, QStringLiteral("KDE shows a dialog instead of running the item:\n") + text);
      std::_Exit(kExitRefused);
    }
    if (hasChildren())
      started = true;
    else if (started)
      QApplication::exit(EXIT_SUCCESS);
  });
  watch.start(20);
  QTimer::singleShot(kDeadlineMilliseconds, [&] {
    printLine(stderr, started ? QStringLiteral("The program is still running")
                              : QStringLiteral("Triggering the item started nothing"));
    QApplication::exit(kExitTimedOut);
  });
  chosen->trigger();
  // The program is forked before trigger() returns, and is only reaped by the event loop.
  started = hasChildren();
  return QApplication::exec();
}
