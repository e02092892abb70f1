#include "main/crash_upload.h"

#include "common/settings_manager.h"
#include "common/xml_document.h"
#include "platform/crash_reporter.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace dj::main {
namespace {

// The account values the accounts page and the Qobuz login keep in config.xml.
const char *const accountKeys[] = {"SC-refresh", "SC-userName", "SC-ID", "SC-avatar-url", "tidal-token",
                                   "MIXCLOUD-token", "QBZ-token", "QBZ-device-ID", "QBZ-user-ID",
                                   "QBZ-credential-ID", "QBZ-UUID"};
const char *const secretWords[] = {"token", "password", "secret", "credential"};

// Settings whose texts are known to hold nothing private: languages, screen
// and sound choices, the layout words, versions and the program's own web
// addresses (sent without user, query or fragment).
const char *const safeTextKeys[] = {
    "lang-file-sufix", "resolution", "record-encoder", "default-output", "default-master", "mode",
    "crossfader-routing-left", "crossfader-routing-right", "version-number", "latest_version", "version",
    "crash-report-address", "manual", "help-content", "news-content", "lessons-site", "demo-catalogue-address",
    "maker-site", "maker-facebook", "maker-twitter", "maker-youtube", "ableton-link", "open-key"};

// What stands in the place of a value that is not sent.
const QString removedValue = QStringLiteral("(removed)");

bool isSecret(const QString &name)
{
    for (const char *key : accountKeys) {
        if (name == QLatin1String(key))
            return true;
    }
    for (const char *word : secretWords) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isSafeTextKey(const QString &name)
{
    return std::any_of(std::begin(safeTextKeys), std::end(safeTextKeys),
                       [&name](const char *key) { return name == QLatin1String(key); });
}

// A value no one could take for a secret whatever its name: nothing, a yes or
// no, a colour, or short numbers (a list of them, a size, a version).
bool isPlainValue(const QString &value)
{
    static const QString number = QStringLiteral("[+-]?\\d{1,10}(\\.\\d{1,10})?(e[+-]?\\d{1,3})?");
    static const QRegularExpression plain(
        QStringLiteral("^\\s*(|true|false|yes|no|on|off|#[0-9a-f]{3,8}|%1([ ,;:x/|.-]+%1)*)\\s*$").arg(number),
        QRegularExpression::CaseInsensitiveOption);
    return plain.match(value).hasMatch();
}

// The value as it may be sent under its setting's name: plain values and the
// texts of the known settings (web addresses without their user, query and
// fragment); anything else is removed, since a name tells too little.
QString sentValue(const QString &name, const QString &value)
{
    if (isPlainValue(value))
        return value;
    if (!isSafeTextKey(name))
        return removedValue;
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    return value.contains(QLatin1Char('@')) || value.contains(QLatin1Char('?')) ? removedValue : value;
}

void removeSecrets(QDomElement element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList secretAttributes;
    for (int i = 0; i < attributes.count(); ++i) {
        QDomAttr attribute = attributes.item(i).toAttr();
        if (isSecret(attribute.name()))
            secretAttributes.append(attribute.name());
        else
            attribute.setValue(sentValue(attribute.name(), attribute.value()));
    }
    for (const QString &name : secretAttributes)
        element.removeAttribute(name);
    for (QDomNode child = element.firstChild(); !child.isNull();) {
        const QDomNode next = child.nextSibling();
        if (child.isElement()) {
            if (isSecret(child.toElement().tagName()))
                element.removeChild(child);
            else
                removeSecrets(child.toElement());
        } else if (child.isCharacterData() && !child.isComment()) {
            // Text and CDATA: the value of the element's setting.
            child.setNodeValue(sentValue(element.tagName(), child.nodeValue()));
        } else {
            // Comments, processing instructions and entity references tell nothing needed.
            element.removeChild(child);
        }
        child = next;
    }
}

// A file name as the form's headers may quote it.
QByteArray quotableName(const QString &path)
{
    QByteArray name = QFileInfo(path).fileName().toUtf8();
    for (char &c : name) {
        if (c == '"' || c == '\\' || c == '\r' || c == '\n')
            c = '_';
    }
    return name;
}

void addField(QHttpMultiPart &form, const char *name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
    part.setBody(value.toUtf8());
    form.append(part);
}

void addFile(QHttpMultiPart &form, const char *name, const QString &path, const QByteArray &bytes)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"") + name + "\"; filename=\"" + quotableName(path) + '"');
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    part.setBody(bytes);
    form.append(part);
}

QByteArray fileBytes(const QString &path, bool *read)
{
    QFile file(path);
    *read = file.open(QIODevice::ReadOnly);
    return *read ? file.readAll() : QByteArray();
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

QUrl crashUploadAddress()
{
    const QString text =
        settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("crash-report-address")).trimmed();
    if (text.isEmpty())
        return QUrl();
    const QUrl address(text);
    if (isHttps(address))
        return address;
    qWarning() << "Crash reports are sent over https only; not to"
               << address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    return QUrl();
}

QByteArray configWithoutSecrets(const QByteArray &config)
{
    QDomDocument document;
    if (!common::setXmlContent(document, config))
        return QByteArray();
    removeSecrets(document.documentElement());
    return document.toByteArray(2);
}

QNetworkReply *postCrashReports(QNetworkAccessManager &network, const QUrl &address,
                                const platform::MiniDmpSender &reporter, const QStringList &reports,
                                const QStringList &attachments)
{
    if (!isHttps(address))
        return nullptr;
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addField(*form, "database", reporter.database());
    addField(*form, "appName", reporter.application());
    addField(*form, "appVersion", QString::fromStdWString(reporter.version()));
    addField(*form, "description", QString::fromStdWString(reporter.defaultUserDescription()));
    bool read = false;
    for (const QString &report : reports) {
        const QByteArray bytes = fileBytes(report, &read);
        if (read)
            addFile(*form, "report", report, bytes);
    }
    for (const QString &attachment : attachments) {
        QByteArray bytes = fileBytes(attachment, &read);
        if (read && QFileInfo(attachment).fileName() == QLatin1String("config.xml"))
            bytes = configWithoutSecrets(bytes);
        if (read)
            addFile(*form, "attachment", attachment, bytes);
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = network.post(request, form);
    form->setParent(reply);
    return reply;
}

} // namespace dj::main
