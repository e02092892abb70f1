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

namespace dj::main {
namespace {

// The account values the accounts page and the Qobuz login keep in config.xml.
const char *const accountKeys[] = {"SC-refresh", "SC-userName", "SC-ID", "SC-avatar-url", "tidal-token",
                                   "MIXCLOUD-token", "QBZ-token", "QBZ-device-ID", "QBZ-user-ID",
                                   "QBZ-credential-ID", "QBZ-UUID"};
const char *const secretWords[] = {"token", "password", "secret", "credential"};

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

void removeSecrets(QDomElement element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList secretAttributes;
    for (int i = 0; i < attributes.count(); ++i) {
        if (isSecret(attributes.item(i).nodeName()))
            secretAttributes.append(attributes.item(i).nodeName());
    }
    for (const QString &name : secretAttributes)
        element.removeAttribute(name);
    for (QDomElement child = element.firstChildElement(); !child.isNull();) {
        const QDomElement next = child.nextSiblingElement();
        if (isSecret(child.tagName()))
            element.removeChild(child);
        else
            removeSecrets(child);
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
