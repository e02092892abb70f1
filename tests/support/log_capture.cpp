#include "tests/support/log_capture.h"

#include <mutex>

namespace dj::test {
namespace {

// Guards the chain of captures and every capture's lines.
std::mutex captureMutex;
LogCapture *innermost = nullptr;

} // namespace

LogCapture::LogCapture(bool forwardToPrevious)
    : m_forward(forwardToPrevious)
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    m_outer = innermost;
    innermost = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    qInstallMessageHandler(m_previous);
    innermost = m_outer;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler forwardTo = nullptr;
    {
        const std::lock_guard<std::mutex> lock(captureMutex);
        // Walks outwards while captures forward to an enclosing capture; the
        // previous handler of another kind is called once the lock is released.
        for (LogCapture *capture = innermost; capture; capture = capture->m_outer) {
            capture->m_lines.push_back({type, text});
            if (!capture->m_forward)
                break;
            if (capture->m_previous != &LogCapture::handle) {
                forwardTo = capture->m_previous;
                break;
            }
        }
    }
    if (forwardTo)
        forwardTo(type, context, text);
}

QStringList LogCapture::lines() const
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    QStringList found;
    for (const Line &line : m_lines)
        found.append(line.text);
    return found;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    QStringList found;
    for (const Line &line : m_lines) {
        if (line.type == type)
            found.append(line.text);
    }
    return found;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    QStringList found;
    for (const Line &line : m_lines) {
        if (line.text.startsWith(prefix))
            found.append(line.text);
    }
    return found;
}

void LogCapture::clear()
{
    const std::lock_guard<std::mutex> lock(captureMutex);
    m_lines.clear();
}

} // namespace dj::test
