/*
 * Reads a semicolon-separated skin definition by position and converts its parts to numbers,
 * colours, fonts, actions and keywords. The typed readers go through text(), which gives an empty
 * string for an index out of range, so a missing part is treated like an empty one. Free functions
 * below build image resource paths and adjust fonts.
 */
#include "view/skin/skin_definition.h"

#include "common/utilities.h"

#include <QFile>
#include <QtDebug>

namespace dj::view {

SkinDefinition::SkinDefinition(const QString &text)
    : m_source(text)
    , m_parts(text.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive))
{
}

int SkinDefinition::count() const
{
    return m_parts.size();
}

bool SkinDefinition::has(int index) const
{
    return index >= 0 && index < m_parts.size();
}

QString SkinDefinition::text(int index) const
{
    return has(index) ? m_parts.at(index) : QString();
}

int SkinDefinition::number(int index, int fallback) const
{
    bool ok = false;
    const int value = text(index).toInt(&ok, 10);
    // The whole part must be a decimal integer: "12" gives 12, while "12px" or a missing part
    // gives the fallback.
    return ok ? value : fallback;
}

bool SkinDefinition::isNumber(int index) const
{
    bool ok = false;
    text(index).toInt(&ok, 10);
    return ok;
}

bool SkinDefinition::flag(int index, bool fallback) const
{
    bool ok = false;
    const int value = text(index).toInt(&ok, 10);
    // Any non-zero number is true, so "-1" is true; a word such as "true" is no number and gives
    // the fallback.
    return ok ? value != 0 : fallback;
}

int SkinDefinition::channel(int index) const
{
    return common::parseDeckField(text(index));
}

UIActionEnum SkinDefinition::action(int index) const
{
    return common::parseUIAction(text(index));
}

control_value SkinDefinition::value(int index) const
{
    return control_value::fromString(text(index));
}

QColor SkinDefinition::color(int index) const
{
    QColor colour;
    // An empty or unknown name leaves the colour invalid, which callers can test with isValid().
    colour.setNamedColor(text(index));
    return colour;
}

QFont SkinDefinition::font(int index) const
{
    QFont font;
    font.fromString(text(index));
    return font;
}

int SkinDefinition::keyword(int index, std::initializer_list<const char *> table, int fallback) const
{
    const QString word = text(index);
    int position = 0;
    for (const char *entry : table) {
        // The match is exact and case-sensitive, and the result is the place in the table: "right"
        // in {"left", "right"} gives 1.
        if (word == QLatin1String(entry))
            return position;
        ++position;
    }
    return fallback;
}

bool SkinDefinition::requireParts(int needed, const char *viewName) const
{
    // Only the number of parts is checked, not their content; extra parts are accepted.
    if (m_parts.size() >= needed)
        return true;
    qWarning().noquote() << viewName << "definition has" << m_parts.size() << "parts, needs" << needed << ":"
                         << m_source;
    return false;
}

QString vectorImagePath(const QString &name)
{
    return QStringLiteral(":/ResSkin/res/res_skin/vectorial/") + name + QStringLiteral(".svg");
}

QString bitmapImageBase(const QString &name)
{
    return QStringLiteral(":/ResSkin/res/res_skin/") + name;
}

bool hasVectorImage(const QString &name)
{
    return !name.isEmpty() && QFile::exists(vectorImagePath(name));
}

QFont screenScaledFont(QFont font)
{
    // A font sized in pixels reports a point size of -1 and is left as it is. Scaling an already
    // scaled font multiplies again: 10 pt at a scale of 1.5 becomes 15, then 22.5.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * common::getDpiScale());
    return font;
}

void installFontSubstitutes()
{
    // Qt consults a substitute when the named family is not installed.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Times"), QStringLiteral("Liberation Serif"));
}

} // namespace dj::view
