#pragma once

#include "common/analyze_request.h"
#include "common/audio_enum.h"

#include <QString>
#include <QThread>
#include <QVariant>

namespace dj::dbase {

// An analysis worker as the library drives it. All workers share one request
// queue; the audio engine provides the real ones through the factory that
// VPlaylistDatabase::setAnalysisThreadFactory registers. The signals carry
// the code, the request's id and the payload (dj::AUDIOBPMResults,
// dj::AUDIOKeyResults, dj::AudioAnalyzeData) and are emitted on the worker.
class AnalysisThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    virtual void enqueue(const AnalyzeRequest &request) = 0;
    virtual bool isQueued(const QString &path) const = 0;
    virtual void removeFromQueue(const QString &path) = 0;
    virtual void startThread(QThread::Priority priority) = 0;
    // Empties the queue, ends the running analysis and waits for the thread.
    virtual void stop() = 0;

signals:
    void bpm_results(AUDIOEnum code, int id, QVariant payload);
    void key_results(AUDIOEnum code, int id, QVariant payload);
    void analyze_message(AUDIOEnum code, int id, QVariant payload);
};

using AnalysisThreadFactory = AnalysisThread *(*)();

} // namespace dj::dbase
