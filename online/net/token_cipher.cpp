/*
 * Enciphers bytes by XOR with eight key bytes, chaining each byte to the enciphered one before it,
 * and undoes that. encrypt compresses, puts a checksum or digest in front and one random byte
 * before that, then enciphers the whole behind two plain bytes, version and flags. decrypt goes
 * the opposite way, guided by the flags and not by the modes set on the object. The string forms
 * wrap these two in UTF-8 and Base64. An empty result can be a failure or an empty text, so
 * callers need lastError to recognise a missing key, an unknown version or failed integrity.
 */
#include "online/net/token_cipher.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QRandomGenerator>

namespace {

constexpr char kVersion = 3;
// The flag bits are part of the stored format: changing a value makes decrypt misread cipher texts
// written before.
constexpr char kCompressed = 0x01;
constexpr char kChecksum = 0x02;
constexpr char kDigest = 0x04;

quint16 checksumOf(const QByteArray &bytes)
{
    return qChecksum(bytes.constData(), uint(bytes.size()));
}

} // namespace

TokenCipher::TokenCipher() = default;

TokenCipher::TokenCipher(quint64 key) : m_key(key)
{
    splitKey();
}

void TokenCipher::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

void TokenCipher::splitKey()
{
    m_keyParts.resize(8);
    // Lowest byte first: the key 0x0102 gives the parts 02, 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        m_keyParts[i] = char((m_key >> (8 * i)) & 0xFF);
}

QByteArray TokenCipher::encrypt(const QByteArray &plain)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    QByteArray payload = plain;
    char flags = 0;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(payload, 9);
        flags |= kCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        // Compression adds a length and a header, which can make a short text longer, so the
        // result is kept only when it is smaller.
        const QByteArray compressed = qCompress(payload, 9);
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= kCompressed;
        }
    }
    QByteArray prefix;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= kChecksum;
        // Taken after compression, so that decrypt can check the payload before it uncompresses
        // it.
        const quint16 checksum = checksumOf(payload);
        prefix.append(char(checksum >> 8));
        prefix.append(char(checksum & 0xFF));
    } else if (m_protectionMode == ProtectionHash) {
        flags |= kDigest;
        prefix = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }
    // The random byte must come first: the chain carries it into every byte behind it, so the same
    // text and key give another cipher text whenever it differs.
    QByteArray block = char(QRandomGenerator::global()->generate() & 0xFF) + prefix + payload;
    char previous = 0;
    for (int i = 0; i < block.size(); ++i) {
        // With plain 0x41, key byte 0x21 and previous 0x10 this stores 0x70, which is then the
        // previous value for the next byte.
        block[i] = char(block.at(i) ^ m_keyParts.at(i % 8) ^ previous);
        previous = block.at(i);
    }
    m_lastError = ErrorNoError;
    return QByteArray(1, kVersion) + flags + block;
}

QByteArray TokenCipher::decrypt(const QByteArray &cipher)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cipher.isEmpty() || cipher.at(0) != kVersion) {
        qWarning() << "Invalid version or not a cyphertext.";
        m_lastError = ErrorUnknownVersion;
        return QByteArray();
    }
    const char flags = cipher.size() > 1 ? cipher.at(1) : char(0);
    QByteArray block = cipher.mid(2);
    char previous = 0;
    for (int i = 0; i < block.size(); ++i) {
        // Kept before the overwrite, because the chain runs over enciphered bytes: 0x70 ^ 0x21 ^
        // 0x10 gives 0x41 back.
        const char enciphered = block.at(i);
        block[i] = char(enciphered ^ m_keyParts.at(i % 8) ^ previous);
        previous = enciphered;
    }
    block = block.mid(1);
    bool intact = true;
    if (flags & kChecksum) {
        // A block too short to hold its checksum counts as damaged; reading it would run past the
        // end.
        if (block.size() < 2) {
            intact = false;
        } else {
            const quint16 stored = quint16((quint8(block.at(0)) << 8) | quint8(block.at(1)));
            block = block.mid(2);
            intact = stored == checksumOf(block);
        }
    } else if (flags & kDigest) {
        if (block.size() < 20) {
            intact = false;
        } else {
            const QByteArray stored = block.left(20);
            block = block.mid(20);
            intact = stored == QCryptographicHash::hash(block, QCryptographicHash::Sha1);
        }
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }
    if (flags & kCompressed)
        block = qUncompress(block);
    m_lastError = ErrorNoError;
    return block;
}

QString TokenCipher::encryptToString(const QString &plain)
{
    return encryptToString(plain.toUtf8());
}

QString TokenCipher::encryptToString(const QByteArray &plain)
{
    return QString::fromLatin1(encrypt(plain).toBase64());
}

QByteArray TokenCipher::encryptToByteArray(const QString &plain)
{
    return encrypt(plain.toUtf8());
}

QString TokenCipher::decryptToString(const QString &cipher)
{
    return QString::fromUtf8(decryptToByteArray(cipher));
}

QString TokenCipher::decryptToString(const QByteArray &cipher)
{
    return QString::fromUtf8(decrypt(cipher));
}

QByteArray TokenCipher::decryptToByteArray(const QString &cipher)
{
    // fromBase64 skips characters outside its alphabet by default, so a damaged string is not
    // refused here but left to the checks in decrypt.
    return decrypt(QByteArray::fromBase64(cipher.toLatin1()));
}
