#pragma once

// Effect XML in the tests: an effect written into a document of its own, and
// an element read back from text.

#include "audio/zpeffects/iaudio_effect.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace dj::audio::test {

// The effect's element under an "effects" root, as compact text.
inline QString savedText(IAudioEffect &effect)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("effects"));
    document.appendChild(root);
    root.appendChild(effect.SaveXml(root));
    return document.toString(-1);
}

// The root element of `text`.
inline QDomElement parsedElement(QDomDocument &document, const QString &text)
{
    EXPECT_TRUE(document.setContent(text)) << text.toStdString();
    return document.documentElement();
}

} // namespace dj::audio::test
