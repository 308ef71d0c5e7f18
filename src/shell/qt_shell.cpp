/*
 * Sorts a target into web address, program file or other file, and turns Qt's success or failure
 * into the numeric results of the system shell. Addresses are picked out first, so one is not
 * looked up on disk.
 */
#include "shell/qt_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

// The results the system shell gives: above 32 is success.
constexpr int kOpened = 33;
constexpr int kNotFound = 2;
constexpr int kNoHandler = 31;

bool IsWebAddress(const QString& target) {
  return target.startsWith(u"http://", Qt::CaseInsensitive) ||
         target.startsWith(u"https://", Qt::CaseInsensitive);
}

}  // namespace

int TQtShell::Open(const std::string& target, const std::string& parameters,
                   const std::string& workingFolder) {
  const QString name = QString::fromStdString(target);
  if (IsWebAddress(name)) {
    // Strict parsing does not mend a malformed address, so it ends as 2 without reaching the
    // browser.
    const QUrl address(name, QUrl::StrictMode);
    if (!address.isValid()) return kNotFound;
    return QDesktopServices::openUrl(address) ? kOpened : kNoHandler;
  }

  const QFileInfo file(name);
  // A folder exists but is no file, so it gives 2 as well.
  if (name.isEmpty() || !file.isFile()) return kNotFound;
  if (file.isExecutable()) {
    // For example, -a "b c" becomes two arguments: -a and b c.
    const QStringList arguments = QProcess::splitCommand(QString::fromStdString(parameters));
    // The path is made absolute because the new process may run in another folder than the one a
    // relative name was resolved against.
    return QProcess::startDetached(file.absoluteFilePath(), arguments,
                                   QString::fromStdString(workingFolder))
               ? kOpened
               : kNoHandler;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())) ? kOpened
                                                                                 : kNoHandler;
}

bool TQtShell::StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder) {
  return StartDetachedProcess(program, arguments, workingFolder);
}
