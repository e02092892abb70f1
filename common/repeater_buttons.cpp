/*
 * Keeps the bindings of held buttons in a name-sorted map and hands out at most one due binding
 * per nextDue() call, with a cursor that carries the turn over.
 */
#include "common/repeater_buttons.h"

#include <chrono>
#include <iterator>

namespace dj {

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

RepeaterButtons::RepeaterButtons(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(steadyMilliseconds))
{
}

void RepeaterButtons::press(const QString &control, const RepeatBinding &binding)
{
    m_entries.insert(control, Entry{binding, m_clock()});
}

void RepeaterButtons::release(const QString &control)
{
    m_entries.remove(control);
}

std::optional<RepeatBinding> RepeaterButtons::nextDue()
{
    // Releases can shrink the map below the cursor, so it is checked before use.
    if (m_cursor < 0 || m_cursor >= m_entries.size())
        m_cursor = 0;
    for (auto it = std::next(m_entries.begin(), m_cursor); it != m_entries.end(); ++it) {
        const qint64 now = m_clock();
        const qint64 interval = it->binding.value.extra.toInt();
        advanceCursor();
        // The comparison is strict: sent at 1000 with an interval of 50, an entry is due from
        // 1051.
        if (it->lastSent + interval < now) {
            it->lastSent = now;
            return it->binding;
        }
    }
    return std::nullopt;
}

void RepeaterButtons::advanceCursor()
{
    ++m_cursor;
    if (m_cursor >= m_entries.size())
        m_cursor = 0;
}

} // namespace dj
