#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

namespace dj::test {

// The built program run as a child process with the test's environment (its
// temporary home), the start-up log lines switched on and a private temporary
// folder for the audio modules' copies. Under an X server it draws there,
// otherwise offscreen.
class ProgramProcess
{
public:
    explicit ProgramProcess(const QString &tempFolder);
    ~ProgramProcess();

    // Started in the given working folder; the test's own when empty.
    void start(const QStringList &arguments = {}, const QString &workingFolder = QString());
    // Waits until the error output holds the text; false after 30 seconds or
    // when the program ended first.
    bool waitForOutput(const QString &text);
    // Sends the signal (SIGTERM by default) and waits for the end; false
    // when it did not end.
    bool terminate(int signal = SIGTERM);
    // Ends the program at once, as a crash would.
    void kill();
    bool waitForFinished();

    qint64 processId() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    // Everything the program wrote to its error output so far.
    QString errors();
    // The start-up log lines ("quavex.startup: ..."), without the prefix.
    QStringList startupLines();

private:
    QProcess m_process;
    // A connection to the X server held while the program runs: an X server
    // resets when its last client leaves, and a program connecting meanwhile
    // is refused.
    void *m_display = nullptr;
    QByteArray m_errors;
};

// Asks the program's top-level window of that title on the X server named
// by DISPLAY to close, as a window manager's close button does; false when
// there is no X server or no such window.
bool closeWindow(qint64 processId, const QString &title);

// Creates (or replaces) the file with the content; false when it cannot be written.
bool createFile(const QString &path, const QByteArray &content = QByteArray());
// Leaves an empty config.xml in the data folder, as an earlier start does: the
// first-run tour stays away.
bool markStartedBefore(const QString &dataFolder);

} // namespace dj::test
