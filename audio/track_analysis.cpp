/*
 * Gives advancedAnalyze an empty body, so a request is ignored.
 */
#include "audio/bass_detect_bpm_thread.h"

namespace dj::audio {

void BassDetectBPMThread::advancedAnalyze(const AnalyzeRequest &) {}

} // namespace dj::audio
