// The log redactor hides every secret header, query key and field.

#include "online/net/log_redactor.h"

#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace {

using namespace dj::net;

// Feeds the redactor text and request headers of the kind a log may hold and compares what comes
// out. The first test compares whole strings, so a lost separator or a changed neighbour fails
// just as a leaked value does. The second builds a real request and searches its header dump for
// the secret values.
TEST(LogRedactor, HidesSecretsAndKeepsTheRest)
{
    struct Case
    {
        QString text;
        QString redacted;
    };
    // Keys match whole and in either case: ACCESS_TOKEN is hidden, while barcode and decode, which
    // end in code, are kept. A hidden field is written with one space after its colon, so
    // X-User-Auth-Token:tok gains one, but the untouched "user":"u" does not.
    const Case cases[] = {
        {"https://h/p?user_auth_token=a&x=1", "https://h/p?user_auth_token=***&x=1"},
        {"https://h/p?x=1&password=pw&request_sig=s", "https://h/p?x=1&password=***&request_sig=***"},
        {"client_secret=cs&code=c&grant_type=authorization_code", "client_secret=***&code=***&grant_type=authorization_code"},
        {"?ACCESS_TOKEN=t&refresh_token=r", "?ACCESS_TOKEN=***&refresh_token=***"},
        {"?barcode=keep&decode=keep", "?barcode=keep&decode=keep"},
        {"{\"access_token\": \"t\", \"refresh_token\":\"r\", \"user\":\"u\"}",
         "{\"access_token\": \"***\", \"refresh_token\": \"***\", \"user\":\"u\"}"},
        {"Authorization: Bearer abc\nAccept: */*", "Authorization: ***\nAccept: */*"},
        {"x-tidal-sessionid: s1", "x-tidal-sessionid: ***"},
        {"X-User-Auth-Token:tok", "X-User-Auth-Token: ***"},
    };
    for (const Case &row : cases)
        EXPECT_EQ(redactedText(row.text), row.redacted) << row.text.toStdString();
}

TEST(LogRedactor, HeaderDumpsHideTheSecretHeaders)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://h/p?code=123")));
    request.setRawHeader("Authorization", "OAuth abc");
    request.setRawHeader("X-User-Auth-Token", "def");
    request.setRawHeader("X-Tidal-SessionId", "ghi");
    request.setRawHeader("Accept", "application/json");
    const QString dump = redactedHeaders(request);
    EXPECT_FALSE(dump.contains(QStringLiteral("abc")) || dump.contains(QStringLiteral("def"))
                 || dump.contains(QStringLiteral("ghi")))
        << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("Accept: application/json")));
    EXPECT_EQ(redactedUrl(request.url()), QStringLiteral("https://h/p?code=***"));
    // Lower case here, to show that header names match whatever their case.
    EXPECT_EQ(redactedHeader("authorization", "x"), QByteArray("***"));
    EXPECT_EQ(redactedHeader("Accept", "x"), QByteArray("x"));
}

} // namespace
