#pragma once

// Where a sampler cell's sample may be moved when the DJ saves it.

#include <QString>

namespace dj::audio {

// Why the sample file at source may not move to target, empty when it may:
// target must be an absolute path of a new file with source's suffix, in the
// samples folder, the recorded-samples folder or source's own folder (or a
// folder below one of them).
QString sampleSaveRefusal(const QString &source, const QString &target);

// Moves source to target when sampleSaveRefusal allows it; an existing file
// is never replaced. Empty on success, else why not.
QString moveSampleFile(const QString &source, const QString &target);

} // namespace dj::audio
