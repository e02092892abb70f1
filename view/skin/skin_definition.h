#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace dj::view {

// A skin definition string: the ";"-separated text that configures one skin
// view. Parts are read by position; a part that is absent reads as empty.
class SkinDefinition
{
public:
    explicit SkinDefinition(const QString &text);

    int count() const;
    bool has(int index) const;
    // The part as written; empty when absent.
    QString text(int index) const;
    // A base-10 integer, or fallback when the part is not one.
    int number(int index, int fallback) const;
    bool isNumber(int index) const;
    // Non-zero number; fallback when the part is not a number.
    bool flag(int index, bool fallback) const;
    // "active" -1, "default" 0, a number itself, anything else 0.
    int channel(int index) const;
    UIActionEnum action(int index) const;
    control_value value(int index) const;
    // Invalid colour when the part names none.
    QColor color(int index) const;
    QFont font(int index) const;
    // Index of the part in table, compared case-sensitively; fallback when absent.
    int keyword(int index, std::initializer_list<const char *> table, int fallback) const;

    // Logs once and returns false when fewer than needed parts are present.
    bool requireParts(int needed, const char *viewName) const;

private:
    QString m_source;
    QStringList m_parts;
};

// Image lookup of the skin resources. A base name such as
// "buttons/2d_track_play" names a vector image, tried first, or bitmap frames.
QString vectorImagePath(const QString &name);
QString bitmapImageBase(const QString &name);
bool hasVectorImage(const QString &name);

// A font from a definition as drawn on this screen: a size in points is
// scaled by the desktop's DPI factor, a pixel size stays.
QFont screenScaledFont(QFont font);

// Font families the skins name that are not installed here map to the ones
// the program carries (Arial to Liberation Sans, Times to Liberation Serif).
void installFontSubstitutes();

} // namespace dj::view
