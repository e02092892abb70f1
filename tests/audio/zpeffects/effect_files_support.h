#pragma once

// Helpers of the effect-file tests: the configuration modes, the data folder's
// configuration files and an order-free form of an element for comparisons.

#include "common/app_settings.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace dj::test {

struct EffectFiles
{
    // "-debug" and "-loadConfigFromFile" as the command line would set them.
    static void setModes(bool developer, bool fromFile)
    {
        app_settings::instance().developerMode.store(developer);
        app_settings::instance().loadConfigFromFiles.store(fromFile);
    }

    static QString writeUserFile(const TempHome &home, const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(home.dataFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
        return path;
    }

    static QByteArray readBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QDomDocument readUserFile(const TempHome &home, const QString &name)
    {
        QDomDocument document;
        document.setContent(readBytes(QDir(home.dataFolder()).filePath(name)));
        return document;
    }

    // A built-in file of ":/config/".
    static QDomDocument builtIn(const QString &name)
    {
        QDomDocument document;
        QString message;
        EXPECT_TRUE(document.setContent(readBytes(QStringLiteral(":/config/") + name), &message))
            << name.toStdString() << ": " << message.toStdString();
        return document;
    }

    // The element as text with its attributes sorted, children in order.
    static QString canonical(const QDomElement &element, int depth = 0)
    {
        QStringList attributes;
        const QDomNamedNodeMap map = element.attributes();
        for (int index = 0; index < map.count(); ++index) {
            const QDomAttr attribute = map.item(index).toAttr();
            attributes.append(attribute.name() + QStringLiteral("=\"") + attribute.value() + QLatin1Char('"'));
        }
        attributes.sort();
        QString text = QString(depth * 2, QLatin1Char(' ')) + QLatin1Char('<') + element.tagName();
        for (const QString &attribute : attributes)
            text += QLatin1Char(' ') + attribute;
        text += QStringLiteral(">\n");
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            text += canonical(child, depth + 1);
        return text;
    }
};

} // namespace dj::test
