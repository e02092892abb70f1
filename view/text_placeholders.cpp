/*
 * Provides a placeholder engine that recognises nothing: queries answer false, zero or empty, and
 * the take methods ignore their input. Only substitute returns something that depends on its
 * argument, the text itself, so a template passes through with its placeholders still in it.
 */
#include "view/text_placeholders.h"

namespace dj::view {

// Holds no data, but must be defined before the constructor, since make_unique needs the complete
// type.
struct TextPlaceholders::Values
{
};

TextPlaceholders::TextPlaceholders()
    : m(std::make_unique<Values>())
{
}

// Defaulted here, below Values, because destroying a unique_ptr needs the complete type.
TextPlaceholders::~TextPlaceholders() = default;

QString placeholderName(Placeholder)
{
    return {};
}

void TextPlaceholders::scan(const QString &) {}

bool TextPlaceholders::has(Placeholder) const
{
    return false;
}

bool TextPlaceholders::hasGroup(PlaceholderGroup) const
{
    return false;
}

PlaceholderUpdate TextPlaceholders::takeProperty(AUDIOEnum, int, const QVariant &, const ZoneState &)
{
    return {};
}

bool TextPlaceholders::takePositions(int, const QVariant &, int)
{
    return false;
}

bool TextPlaceholders::takeVisuals(const QVariant &)
{
    return false;
}

bool TextPlaceholders::takeAnalysedBpm(const QString &, float)
{
    return false;
}

Substitution TextPlaceholders::substitute(const QString &text, const ZoneState &)
{
    // The caller gets its text back unchanged, with an empty second member and false.
    return Substitution{text, {}, false};
}

QString TextPlaceholders::cachedText() const
{
    return {};
}

bool TextPlaceholders::counterStarted() const
{
    return false;
}

qint64 TextPlaceholders::counterElapsedMs() const
{
    return 0;
}

void TextPlaceholders::restartCounter() {}

double TextPlaceholders::bpm() const
{
    return 0;
}

QString TextPlaceholders::mediaPath() const
{
    return {};
}

QString TextPlaceholders::bpmText(double)
{
    return {};
}

QVector<PropertyInterest> TextPlaceholders::interests(int)
{
    return {};
}

QString timeText(qint64, bool)
{
    return {};
}

QString keyName(int, bool)
{
    return {};
}

QColor keyColour(int)
{
    return {};
}

} // namespace dj::view
