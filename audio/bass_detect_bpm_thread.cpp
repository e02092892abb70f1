/*
 * An analysis thread that takes no work: requests handed to it are ignored, and its run() returns
 * at once. What it does keep is the flag and join handling around start and stop.
 */
#include "audio/bass_detect_bpm_thread.h"

#include "audio/analyze_queue.h"

namespace dj::audio {

BassDetectBPMThread::BassDetectBPMThread(const QHash<int, AnalyzeRequest> &, QObject *parent)
    : dbase::AnalysisThread(parent)
{
}

BassDetectBPMThread::~BassDetectBPMThread()
{
    // Destroying a QThread that is still running aborts the program, hence the join.
    stop();
}

void BassDetectBPMThread::enqueue(const AnalyzeRequest &) {}
bool BassDetectBPMThread::isQueued(const QString &) const { return false; }
void BassDetectBPMThread::removeFromQueue(const QString &) {}

void BassDetectBPMThread::startThread(QThread::Priority priority)
{
    m_stop = 0;
    start(priority);
}

void BassDetectBPMThread::stop()
{
    m_stop = 1;
    m_abort = 1;
    wait();
}

void BassDetectBPMThread::processQueue(bool) {}

dbase::AnalysisThread *BassDetectBPMThread::create()
{
    return new BassDetectBPMThread;
}

void BassDetectBPMThread::run() {}

} // namespace dj::audio
