/*
 * Works out a scale factor for the connected displays and hands it to Qt through the environment.
 * Sizes read from the X server become a density ratio in percent, the ratio is rounded down to a
 * table entry, and the entries are joined into one string. The arithmetic is kept apart from the X
 * calls, so it can run without a server.
 */
#include "platform/display_scale.h"

#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <utility>

namespace dj::platform {

namespace {

// Must stay in ascending order, because the search stops at the first entry the ratio does not
// exceed.
constexpr std::array<int, 15> scaleTable = {120, 125, 140, 150, 160, 175, 180, 200,
                                            225, 250, 300, 350, 400, 450, 500};

constexpr float standardDpi = 96.0f;
constexpr float mmPerInch = 25.4f;

} // namespace

float measuredRatio(int widthPixels, int heightPixels, unsigned long widthMm, unsigned long heightMm,
                    bool quarterTurned)
{
    if (quarterTurned)
        std::swap(widthMm, heightMm);
    if (widthPixels <= 0 || heightPixels <= 0 || widthMm == 0 || heightMm == 0)
        return 0.0f;
    // 3840 x 2160 pixels on 600 x 340 mm give about 169.3 and 168.1; the smaller one, 168.1, then
    // selects the factor 160.
    const float widthRatio = widthPixels * mmPerInch / float(widthMm) / standardDpi * 100.0f;
    const float heightRatio = heightPixels * mmPerInch / float(heightMm) / standardDpi * 100.0f;
    return heightRatio > widthRatio ? widthRatio : heightRatio;
}

int scaleFactorPercent(float ratio)
{
    int factor = 100;
    for (int entry : scaleTable) {
        // A ratio of exactly 125 stays at 120, and one above 500 gets 500. Written as a negation
        // so that a NaN ends the loop at 100.
        if (!(ratio > float(entry)))
            break;
        factor = entry;
    }
    return factor;
}

QByteArray screenScaleFactors(const QList<DisplayMeasurement> &displays)
{
    QString text;
    for (const DisplayMeasurement &display : displays) {
        // The 'g' format drops trailing zeros: 125 is written as 1.25 and 100 as 1.
        text += display.name + QLatin1Char('=')
                + QString::number(scaleFactorPercent(display.ratio) / 100.0, 'g', 6) + QLatin1Char(';');
    }
    return text.toUtf8();
}

QList<DisplayMeasurement> measureDisplays()
{
    QList<DisplayMeasurement> displays;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return displays;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return displays;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        const Window root = DefaultRootWindow(display);
        // The "Current" call returns what the server already knows, without the slow probing of
        // the outputs.
        if (XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root)) {
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo *output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                if (!output)
                    continue;
                // A connected output that is switched off has no CRTC and is left out.
                XRRCrtcInfo *crtc = output->connection == RR_Connected && output->crtc
                                        ? XRRGetCrtcInfo(display, resources, output->crtc)
                                        : nullptr;
                if (crtc) {
                    const bool quarterTurned = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
                    const float ratio = measuredRatio(int(crtc->width), int(crtc->height), output->mm_width,
                                                      output->mm_height, quarterTurned);
                    // An output without a physical size cannot be measured.
                    if (ratio > 0.0f)
                        displays.append({QString::fromUtf8(output->name, output->nameLen), ratio});
                    XRRFreeCrtcInfo(crtc);
                }
                XRRFreeOutputInfo(output);
            }
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(display);
    return displays;
}

void applyScreenScaleFactors()
{
    // Replaces a value the process was started with, even when nothing was measured.
    qputenv("QT_SCREEN_SCALE_FACTORS", screenScaleFactors(measureDisplays()));
}

} // namespace dj::platform
