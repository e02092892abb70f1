#pragma once

// What one text zone keeps for its placeholders; shared by the storing and the
// substituting halves of TextPlaceholders.

#include "common/engine_types.h"
#include "view/textzones/text_placeholders.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

namespace dj::view {

constexpr int kPlaceholderGroups = int(PlaceholderGroup::Position) + 1;

struct PlaceholderValues
{
    PlaceholderValues();

    bool has(Placeholder id) const { return present[id]; }
    bool hasGroup(PlaceholderGroup group) const { return groups[int(group)]; }
    // The stored play position of a deck channel 1-4 in whole seconds, 0 elsewhere.
    double position(int channel) const;

    std::array<bool, PH_COUNT> present{};
    std::array<bool, kPlaceholderGroups> groups{};

    AudioMediaInfo media;
    bool loaded = false;
    QString loadedPath;
    std::array<double, 4> positions{};
    double tempoRatio = 1.0;
    float pitch = 0.0f;
    double pitchBend = 0.0;
    int pitchRangeIndex = 0;
    double bpm = 90.0;
    QString bpmResultPath;
    QString timeSignature = QStringLiteral("-");
    double loopTempo = -1.0;
    int key = -1;
    float keyShift = 0.0f;
    double loopLength = 0.0;
    QVector<AudioCue> cues;
    float level = 0.0f;
    AUDIOEffects effects;
    QString currentEffectName;
    std::array<double, 3> effectParamValues{};
    std::array<QString, 3> effectParamTexts;
    QStringList doubleEffectNames;
    int doubleEffectIndex = 0;
    AUDIODeckSamplersInfo samplers;
    bool slipMode = false;
    float wetness = 0.0f;
    float macroAmount = 0.0f;
    double quantizeSize = 1.0;
    int samplerPageCount = 1;
    int linkPeers = 0;
    float processorLoad = 0.0f;
    int deckMode = 0;
    bool bpmEditMode = false;

    QElapsedTimer counterClock;
    bool counterStarted = false;
    QElapsedTimer throttleClock;
    QString cachedText;
    // The template the cached text was made from; the throttle only serves the
    // cached text for the same template.
    QString cachedTemplate;
    bool cacheValid = false;
    int cachedWidth = 0;
};

struct TextPlaceholders::Values : PlaceholderValues
{
};

// The name of a placeholder as its text is searched for.
QLatin1String placeholderText(Placeholder id);

// The track path as the placeholders compare it: every "\" written as "/".
QString slashPath(const QString &path);
// The integer part of x, toward zero; 0 for a value that is not a number,
// and held within the 64-bit range.
qint64 integerPart(double x);
// A text of the zone's own translation context.
QString zoneText(const char *text);

} // namespace dj::view
