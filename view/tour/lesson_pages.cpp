/*
 * Picks the address the lessons panel opens first, judges where a followed link may go, and builds
 * the page that reports a failure. A service address is checked for its form alone, while a page
 * on disk has to pass a location check and then a content check. Local links go through the same
 * location check as the start page.
 */
#include "view/tour/lesson_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

namespace dj::view {

namespace {

const char kFallbackLanguage[] = "en";

// A language code names one folder: letters, digits, '-' and '_' only.
bool isFolderName(const QString &language)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return name.match(language).hasMatch();
}

// Both paths are made canonical first, which resolves ".." and symbolic links, so a link in the
// folder that points elsewhere counts as outside. The added slash keeps "/a/lessons2/x" from
// matching "/a/lessons". A path that does not exist has an empty canonical form and gives false.
bool isInside(const QString &path, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

// Empty when the page can be shown.
QString pageProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("EasyLearning", "The lessons page %1 cannot be read.").arg(path);
    const QByteArray data = file.readAll();
    if (data.trimmed().isEmpty())
        return QCoreApplication::translate("EasyLearning", "The lessons page %1 is empty.").arg(path);
    // A zero byte is valid UTF-8, so the decoding below would let it pass.
    if (data.contains('\0'))
        return QCoreApplication::translate("EasyLearning", "The lessons page %1 is not a web page.").arg(path);
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    // remainingChars catches a file that ends in the middle of a multi-byte character.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return QCoreApplication::translate("EasyLearning", "The lessons page %1 is not valid UTF-8 text.").arg(path);
    if (!data.toLower().contains("</html>"))
        return QCoreApplication::translate("EasyLearning", "The lessons page %1 is cut short.").arg(path);
    return QString();
}

} // namespace

LessonStart lessonStartPage(const QString &folder, const QString &language, const QString &serviceAddress)
{
    if (!serviceAddress.isEmpty()) {
        QString address = serviceAddress;
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        const QUrl url(address);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            return {url, QString()};
        return {QUrl(), QCoreApplication::translate("EasyLearning", "The lessons service's address %1 is not a web address.")
                            .arg(serviceAddress)};
    }
    if (!QFileInfo(folder).isDir())
        return {QUrl(), QCoreApplication::translate("EasyLearning", "The lessons folder %1 is missing.").arg(folder)};
    QStringList languages;
    // "de" tries de and then en; "en", an empty code or a refused one such as "../x" tries en
    // alone.
    if (isFolderName(language) && language != QLatin1String(kFallbackLanguage))
        languages << language;
    languages << QLatin1String(kFallbackLanguage);
    for (const QString &code : qAsConst(languages)) {
        const QString path = QDir(folder).filePath(code + QStringLiteral("/index.html"));
        // Only a missing page moves on to the next language; one that exists but fails a check
        // ends the search with its problem.
        if (!QFileInfo::exists(path))
            continue;
        if (!isInside(path, folder))
            return {QUrl(), QCoreApplication::translate("EasyLearning", "The lessons page %1 lies outside the lessons folder.")
                                .arg(path)};
        const QString problem = pageProblem(path);
        if (!problem.isEmpty())
            return {QUrl(), problem};
        return {QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()), QString()};
    }
    return {QUrl(), QCoreApplication::translate("EasyLearning", "The lessons folder %1 has no page for the language %2.")
                        .arg(folder, language.isEmpty() ? QLatin1String(kFallbackLanguage) : language)};
}

LessonLink lessonLinkKind(const QUrl &url, const QString &folder, const QString &serviceAddress)
{
    if (url.isLocalFile())
        return isInside(url.toLocalFile(), folder) ? LessonLink::InPanel : LessonLink::Refused;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return LessonLink::Refused;
    const QUrl service(serviceAddress);
    // The path plays no part in the match. port() is -1 when an address names none, so a port
    // written out matches only a service address that writes it too.
    if (!serviceAddress.isEmpty() && url.scheme() == service.scheme() && url.host() == service.host() &&
        url.port() == service.port())
        return LessonLink::InPanel;
    return LessonLink::Desktop;
}

QString lessonProblemPage(const QString &problem)
{
    // Both texts go into one arg() call, so a "%1" inside the problem, say from a file name, is
    // not replaced in turn.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title></title></head>"
                          "<body style=\"background-color:#000000; color:#dcdcdc; font-family:Roboto, sans-serif;\">"
                          "<h2 style=\"color:#60b1d6;\">%1</h2><p>%2</p></body></html>")
        .arg(QCoreApplication::translate("EasyLearning", "The lessons cannot be shown").toHtmlEscaped(),
             problem.toHtmlEscaped());
}

} // namespace dj::view
