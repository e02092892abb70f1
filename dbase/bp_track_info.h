#pragma once

// One track of the Beatport or Beatsource catalogue, as the store managers
// parse it and the decks hand it to the library.

#include <QMetaType>
#include <QString>

struct BPTrackInfo
{
    QString title;
    QString artists; // joined by ", "
    QString release;
    QString genre;
    QString year;
    int lengthMs = 0;
    bool availableForStreaming = false;
    int bpm = 0;
    int key = -1; // the program's key number, -1 for none
    QString imageUri;
    int id = 0;
    QString mixName;
};

Q_DECLARE_METATYPE(BPTrackInfo)
