#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace dj::test {

// Records the Qt log messages written while it lives, from any thread.
// Captures nest: the innermost one records, and with forwardToPrevious it
// also hands each message on to the handler that was installed before it.
// Destroy captures in the reverse order of their construction.
class LogCapture
{
public:
    explicit LogCapture(bool forwardToPrevious = false);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    QStringList lines(QtMsgType type) const;
    QStringList linesStartingWith(const QString &prefix) const;
    void clear();

private:
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    const bool m_forward;
    LogCapture *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<Line> m_lines;
};

} // namespace dj::test
