/*
 * Holds sample text zone definitions for tests: a few named ones to use alone and a list that
 * mixes them with more. Each is one string of semicolon-separated fields, with the template in the
 * fourth, the colour in the fifth and the font in the sixth. The font has the comma form of
 * `QFont::toString`, where a point size of -1 leaves the pixel size after it in force.
 */
#pragma once

#include "view/textzones/textzone_view.h"

#include <QStringList>

namespace dj::test {

// Text zone definitions as the panels write them.
inline const QString kAlertZone =
    QStringLiteral("0;default;1;%alert;#9e9e9e;Arial,-1,12,5,75,0,0,0,0,0;1;1;left;840;15;0;0");
inline const QString kEditableBpmZone =
    QStringLiteral("1;1;0;%Pbpm;#00ff00;Open Sans,-1,12,5,70,0,0,0,0,0;1;1;right;65;30;0;0");
inline const QString kCueZone =
    QStringLiteral("1;2;1;%cue;#808080;Open Sans,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0");

// Covers templates of plain text, of one placeholder and of both mixed, such as `CPU|%cpu`. The
// `MASTER` entry has one field more than the rest, so a reader of these strings must accept both
// lengths. Each call returns a new list.
inline QStringList catalogueTextZones()
{
    return {kAlertZone,
            kEditableBpmZone,
            kCueZone,
            QStringLiteral("0;2;1;MASTER;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;30;15;0;0;125"),
            QStringLiteral("0;default;1;%hour;#b3b3b3;Open Sans,-1,12,5,75,0,0,0,0,0;1;1;center;50;15;0;0"),
            QStringLiteral("0;2;1;%recording_time;#b3b3b3;Open Sans,-1,10,5,75,0,0,0,0,0;0;0;left;30;15;0;0"),
            QStringLiteral("0;default;1;%totalinfo;#ffffff;Arial,-1,12,5,75,0,0,0,0,0;1;1;center;147;12;0;0"),
            QStringLiteral("0;1;1;%peffect1_param1;#808080;Open Sans,-1,12,5,75,0,0,0,0,0;1;1;center;21;10;0;0"),
            QStringLiteral("0;1;0;%Title;#ffffff;Roboto,-1,14,5,75,0,0,0,0,0;1;1;left;337;28;0;0"),
            QStringLiteral("0;1;1;general;#66e2ff;Open Sans,-1,18,5,50,0,0,0,0,0;1;1;right;64;25;0;0"),
            QStringLiteral("0;1;0;%key;#00ff00;Open Sans,0,14,5,75,0,0,0,0,0;1;1;center;51;17;0;0"),
            QStringLiteral("0;1;1;%Pubpm;#ffffff;Roboto,-1,24,5,70,0,0,0,0,0;0;1;right;70;30;0;0"),
            QStringLiteral("0;1;1;%pitch_percent;#b3b3b3;Roboto,0,14,5,75,0,0,0,0,0;0;1;center;47;17;0;0"),
            QStringLiteral("0;1;1;%Pspent|%Pleft;#b3b3b3;Roboto,-1,14,5,75,0,0,0,0,0;1;1;right;60;20;1;0"),
            QStringLiteral("0;1;1;%sampleX_Y|%counter;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;1;1;center;48;10;0;0"),
            QStringLiteral("0;default;1;CPU|%cpu;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;0;0;center;48;10;0;0")};
}

} // namespace dj::test
