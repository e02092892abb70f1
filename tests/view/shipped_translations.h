#pragma once

// Translation files of the languages named, as the program's folder would
// ship them: each holds a translation file's header and no text. The language
// boxes offer these languages while the object lives.

#include "common/interface_languages.h"

#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>

namespace dj::test {

class ShippedTranslations
{
public:
    explicit ShippedTranslations(std::initializer_list<const char *> codes)
    {
        static const char header[] = {'\x3c', '\xb8', '\x64', '\x18', '\xca', '\xef', '\x9c', '\x95',
                                      '\xcd', '\x21', '\x1c', '\xbf', '\x60', '\xa1', '\xbd', '\xdd'};
        for (const char *code : codes) {
            QFile file(m_folder.filePath(QStringLiteral("strings.%1.qm").arg(QLatin1String(code))));
            file.open(QIODevice::WriteOnly);
            file.write(header, sizeof header);
        }
        common::setTranslationFolder(m_folder.path());
    }
    ~ShippedTranslations() { common::setTranslationFolder(QString()); }
    ShippedTranslations(const ShippedTranslations &) = delete;
    ShippedTranslations &operator=(const ShippedTranslations &) = delete;

private:
    QTemporaryDir m_folder;
};

} // namespace dj::test
