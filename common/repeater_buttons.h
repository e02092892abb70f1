#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace dj {

// The controller binding a held button keeps sending.
struct RepeatBinding
{
    UIActionEnum action = UI_NOTHING;
    qint32 channel = 0;
    control_value value; // extra: the repeat interval in milliseconds
};

// The bindings of the controller buttons held down at the moment, served in
// turn as their repeat intervals elapse. Used by one thread only.
class RepeaterButtons : public QObject
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit RepeaterButtons(Clock clock = {}, QObject *parent = nullptr);

    // Adds the entry, or refreshes it, as sent just now.
    void press(const QString &control, const RepeatBinding &binding);
    void release(const QString &control);

    // The next entry in name order, from the cursor on, whose interval has
    // elapsed; the walk stops at the last entry and the next call starts over.
    std::optional<RepeatBinding> nextDue();

private:
    struct Entry
    {
        RepeatBinding binding;
        qint64 lastSent = 0;
    };

    void advanceCursor();

    Clock m_clock;
    QMap<QString, Entry> m_entries;
    qint32 m_cursor = 0;
};

} // namespace dj
