#pragma once

#include "common/analyze_request.h"

#include <QList>
#include <QStringList>

#include <mutex>

namespace dj::audio {

// The request queue all analysis workers share: made by the first worker and
// kept for the whole process. Every field is guarded by `mutex`; requests are
// found and removed by path only.
struct AnalyzeQueue
{
    static AnalyzeQueue &instance();

    std::mutex mutex;
    QList<AnalyzeRequest> front;      // tracks a deck waits for
    QList<AnalyzeRequest> background; // library work
    QStringList inProgress;           // paths some worker is analysing now

    // Index of the first request with the path, -1 when none (mutex held).
    static int indexOf(const QList<AnalyzeRequest> &lane, const QString &path);
};

} // namespace dj::audio
