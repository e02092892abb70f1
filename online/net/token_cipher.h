#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Turns a short text (a service token) into a printable cipher text and back
// with a symmetric 64-bit key. A cipher text carries a version byte, a random
// byte, optional compression and a checksum or digest, which tell damage and
// a wrong key.
class TokenCipher
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityProtectionMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum Error { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };

    // Without a key, encrypt and decrypt fail until setKey.
    TokenCipher();
    explicit TokenCipher(quint64 key);

    void setKey(quint64 key);
    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { m_protectionMode = mode; }
    Error lastError() const { return m_lastError; }

    QByteArray encrypt(const QByteArray &plain);
    QByteArray decrypt(const QByteArray &cipher);

    // Base64 of encrypt of the text's UTF-8 bytes.
    QString encryptToString(const QString &plain);
    QString encryptToString(const QByteArray &plain);
    // encrypt of the text's UTF-8 bytes, not Base64-encoded.
    QByteArray encryptToByteArray(const QString &plain);
    // Base64-decodes, decrypts and reads the result as UTF-8.
    QString decryptToString(const QString &cipher);
    QString decryptToString(const QByteArray &cipher);
    QByteArray decryptToByteArray(const QString &cipher);

private:
    void splitKey();

    quint64 m_key = 0;
    QVector<char> m_keyParts;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
};
