#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace dj::platform {
class MiniDmpSender;
} // namespace dj::platform

namespace dj::main {

// Where crash reports are sent: the about category's "crash-report-address".
// Empty when unset or not an https address, and then no report is sent.
QUrl crashUploadAddress();

// config.xml as it may leave the machine: its element and attribute names,
// without the accounts' tokens and identities nor anything whose name speaks
// of a token, password, secret or credential; of the other values only the
// plain ones (numbers, yes or no, colours) and the texts of settings known to
// hold nothing private, web addresses without user, query or fragment; every
// other value is replaced by "(removed)". Empty when the text is not readable XML.
QByteArray configWithoutSecrets(const QByteArray &config);

// Posts the readable reports and the attachments (config.xml without its
// secrets) as one form to the https address, redirects to plain http refused.
// The reply belongs to the manager's caller; nothing is posted (null) for an
// address that is not https.
QNetworkReply *postCrashReports(QNetworkAccessManager &network, const QUrl &address,
                                const platform::MiniDmpSender &reporter, const QStringList &reports,
                                const QStringList &attachments);

} // namespace dj::main
