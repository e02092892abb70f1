#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace dj::platform {

// One display as the X server describes it: its output name and the ratio of
// its pixel density to the standard 96 dpi, in percent.
struct DisplayMeasurement
{
    QString name;
    float ratio = 100.0f;
};

// The ratio of a display of the given size in pixels and millimetres: the
// smaller of the width and height densities, in percent of 96 dpi. 0 when a
// size is unknown. The pixels are as shown, the millimetres as the panel
// reports them: a display turned by a quarter shows its height as width.
float measuredRatio(int widthPixels, int heightPixels, unsigned long widthMm, unsigned long heightMm,
                    bool quarterTurned = false);

// The scale factor in percent for a measured ratio: the largest table entry
// (120 ... 500) the ratio is strictly greater than, else 100.
int scaleFactorPercent(float ratio);

// "name=factor;" per display, in the given order (1.25, 1, 1.4 ...).
QByteArray screenScaleFactors(const QList<DisplayMeasurement> &displays);

// The connected outputs of the X server named by DISPLAY, in the server's
// order; empty when there is no X server or it has no RandR information.
QList<DisplayMeasurement> measureDisplays();

// Sets QT_SCREEN_SCALE_FACTORS from measureDisplays(), empty when nothing
// was measured. Must run before the application object exists.
void applyScreenScaleFactors();

} // namespace dj::platform
