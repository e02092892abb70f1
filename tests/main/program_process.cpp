#include "tests/main/program_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>

namespace dj::test {

ProgramProcess::ProgramProcess(const QString &tempFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempFolder);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quavex.startup.debug=true;default.debug=true"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       environment.value(QStringLiteral("DISPLAY")).isEmpty() ? QStringLiteral("offscreen")
                                                                              : QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ProgramProcess::start(const QStringList &arguments)
{
    m_process.start(QStringLiteral(QUAVEX_PROGRAM), arguments);
    m_process.waitForStarted(10000);
}

bool ProgramProcess::waitForOutput(const QString &text)
{
    const QDeadlineTimer deadline(30000);
    while (!errors().contains(text)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return errors().contains(text);
        m_process.waitForReadyRead(100);
    }
    return true;
}

bool ProgramProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    return waitForFinished();
}

bool ProgramProcess::waitForFinished()
{
    const bool finished = m_process.waitForFinished(30000);
    errors();
    return finished;
}

int ProgramProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus ProgramProcess::exitStatus() const
{
    return m_process.exitStatus();
}

QString ProgramProcess::errors()
{
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

bool createFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList ProgramProcess::startupLines()
{
    const QString prefix = QStringLiteral("quavex.startup: ");
    QStringList lines;
    for (const QString &line : errors().split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    return lines;
}

} // namespace dj::test
