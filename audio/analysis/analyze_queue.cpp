/*
 * Hands every worker the same queue, constructed on the first call, and finds a path by linear
 * search through a lane.
 */
#include "audio/analysis/analyze_queue.h"

namespace dj::audio {

AnalyzeQueue &AnalyzeQueue::instance()
{
    static AnalyzeQueue queue;
    return queue;
}

int AnalyzeQueue::indexOf(const QList<AnalyzeRequest> &lane, const QString &path)
{
    for (int i = 0; i < lane.size(); ++i)
        if (lane.at(i).path == path)
            return i;
    return -1;
}

} // namespace dj::audio
