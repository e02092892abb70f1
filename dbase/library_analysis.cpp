#include "dbase/vplaylist_database.h"

namespace dj::dbase {

namespace {
AnalysisThreadFactory s_analysisThreadFactory = nullptr;
}

void VPlaylistDatabase::setAnalysisThreadFactory(AnalysisThreadFactory factory)
{
    s_analysisThreadFactory = factory;
}

void VPlaylistDatabase::analyzeTrack(const QString &, float, int, int, const QSet<int> &) {}
void VPlaylistDatabase::queueFullAnalysis() {}
void VPlaylistDatabase::stopAnalysisThreads() {}
void VPlaylistDatabase::stopAnalysis(int) {}
bool VPlaylistDatabase::isAnalysisPassRunning() const { return m_analysisPass; }
void VPlaylistDatabase::AnalyzeImportedTracks(TrackList) {}
void VPlaylistDatabase::analyze_track_finished(AUDIOEnum, int, QVariant) {}
void VPlaylistDatabase::bpm_results_received(AUDIOEnum, int, QVariant) {}
void VPlaylistDatabase::key_results_received(AUDIOEnum, int, QVariant) {}
void VPlaylistDatabase::scan_bpm_thread_finished() {}
void VPlaylistDatabase::scan_bpm_thread_stopped() {}
void VPlaylistDatabase::shutdownAnalysisThreads() {}

} // namespace dj::dbase
