// The browser's auto-cue command: the bar cues the analysis found become
// numbered hot cues.

#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"

#include <algorithm>

namespace dj::dbase {

namespace {

constexpr int kFirstBarCue = 1000;
constexpr int kCueColours = 8;

} // namespace

// Keeps cue 0 and the bar cues and adds a numbered copy of each bar cue; other old cues are
// dropped. Returns the size of the new map, so cue 0 and three bars give 7, or 0 with the cues
// untouched when there is no track or no bar cue.
int VPlaylistDatabase::autoCueTrack(const QString &path)
{
    QMutexLocker analysisLock(&m_analysisLock);
    if (path.isEmpty())
        return 0;
    const TrackPtr track = getTrack(common::normalizePath(path));
    if (!track)
        return 0;
    const QMap<int, AudioCue> old = track->cues();
    QVector<QPair<double, int>> bars;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (it.key() >= kFirstBarCue)
            bars.append({it.value().position, it.key()});
    }
    if (bars.isEmpty())
        return 0;
    // Pairs sort by position, then by key, so hot cue numbers follow the track's time.
    std::sort(bars.begin(), bars.end());
    QMap<int, AudioCue> cues;
    if (old.contains(0))
        cues.insert(0, old.value(0));
    int number = 1;
    for (const auto &bar : qAsConst(bars)) {
        const AudioCue &barCue = old[bar.second];
        cues.insert(bar.second, barCue);
        AudioCue hot = barCue;
        bool isNumber = false;
        // Label 10 gives colour 2 and label -1 gives 7; a name that is no integer keeps the bar
        // cue's type.
        const int label = barCue.name.toInt(&isNumber);
        // A negative label takes a colour as well: colour indexes are never below 0.
        if (isNumber)
            hot.type = (label % kCueColours + kCueColours) % kCueColours;
        hot.number = number;
        hot.name = tr("AUTO ") + barCue.name;
        cues.insert(number++, hot);
    }
    track->setCues(cues);
    emit send_ui_action(UI_DATABASE, 0, control_value::text_value(track->absolutePath(), 0));
    analysisLock.unlock();
    emit updateTracksTable(path, false);
    return cues.size();
}

} // namespace dj::dbase
