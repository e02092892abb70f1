#pragma once

#include "common/engine_types.h"

#include <QMetaType>

namespace dj {

// A deck's record of its loaded track, built by the track library.
struct AUDIOTrackInfo
{
    AudioMediaInfo media;          // its owner field holds the deck number while a deck holds it
    AUDIOBPMResults beats;
    qint32 trackId = -1;           // id in the library database
    double retimedValue = -1.0;    // 0 once the deck retimed its beat grid
    bool analysed = false;
    float loudness = 0.0f;         // dB; -9999 when the library has no value
};

} // namespace dj

Q_DECLARE_METATYPE(dj::AUDIOTrackInfo)
