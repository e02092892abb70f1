// The token cipher: its bytes, its failures and its round trips.

#include "online/net/token_cipher.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Pins down the byte layout of the token cipher, its errors and its round trips. A cipher text is
// a version byte, a flag byte and a block made of one random byte, an optional checksum or digest,
// and the text. Each block byte after the first is XORed with a key byte and with the block byte
// before it, so the random byte influences what follows. The layout tests switch compression and
// protection off where they need to predict single bytes. Texts are read back through the same
// object that wrote them, except where a foreign key is tried.
constexpr quint64 kKey = 0x0123456789ABCDEFull;

QByteArray cipherBytes(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

// Each row encrypts with one pair of modes, checks the two head bytes and the length, then
// decrypts with the same object.
TEST(TokenCipher, FormatsTheCipherBytes)
{
    struct Case
    {
        const char *name;
        QByteArray plain;
        TokenCipher::CompressionMode compression;
        TokenCipher::IntegrityProtectionMode integrity;
        // Compression sets 0x01, the checksum 0x02 and the digest 0x04. A compressed text with
        // checksum thus has 0x03.
        char flags;
        // The sum is 2 head bytes, 1 random byte, the protection and the text: a checksum takes 2
        // bytes, so an empty text gives 5, and a digest takes 20, so ten characters give 33.
        // Compressed rows use -1, as their length depends on the compressor.
        int size; // -1: not checked
    };
    const QByteArray repetitive(400, 'a');
    const Case cases[] = {
        {"empty", QByteArray(), TokenCipher::CompressionAuto, TokenCipher::ProtectionChecksum, 0x02, 5},
        {"short name", "dj-karl", TokenCipher::CompressionAuto, TokenCipher::ProtectionChecksum, 0x02, 5 + 7},
        {"long repetitive", repetitive, TokenCipher::CompressionAuto, TokenCipher::ProtectionChecksum, 0x03, -1},
        {"always compressed", "x", TokenCipher::CompressionAlways, TokenCipher::ProtectionChecksum, 0x03, -1},
        {"none and never", "plain text", TokenCipher::CompressionNever, TokenCipher::ProtectionNone, 0x00, 2 + 1 + 10},
        {"digest", "plain text", TokenCipher::CompressionNever, TokenCipher::ProtectionHash, 0x04, 2 + 1 + 20 + 10},
    };
    for (const Case &row : cases) {
        TokenCipher cipher(kKey);
        cipher.setCompressionMode(row.compression);
        cipher.setIntegrityProtectionMode(row.integrity);
        const QByteArray bytes = cipher.encrypt(row.plain);
        // Stops the test before the two head bytes are read from an array that is too short.
        ASSERT_GE(bytes.size(), 2) << row.name;
        EXPECT_EQ(bytes.at(0), 3) << row.name;
        EXPECT_EQ(bytes.at(1), row.flags) << row.name;
        if (row.size >= 0)
            EXPECT_EQ(bytes.size(), row.size) << row.name;
        // Only the 400-byte row gets here; a result shorter than its input shows that automatic
        // compression took effect.
        if (row.plain.size() > 100)
            EXPECT_LT(bytes.size(), row.plain.size()) << row.name;
        EXPECT_EQ(cipher.decrypt(bytes), row.plain) << row.name;
        EXPECT_EQ(cipher.lastError(), TokenCipher::ErrorNoError) << row.name;
    }
    // Base64 turns each started group of 3 bytes into 4 characters, so the 5 bytes of an empty
    // text become 8.
    EXPECT_EQ(TokenCipher(kKey).encryptToString(QString()).size(), 8) << "an empty text's text form";
}

TEST(TokenCipher, FailsWithoutKeyOnForeignTextAndOnDamage)
{
    dj::test::LogCapture log;
    TokenCipher keyless;
    EXPECT_TRUE(keyless.encrypt("a").isEmpty());
    EXPECT_EQ(keyless.lastError(), TokenCipher::ErrorNoKeySet);
    EXPECT_TRUE(keyless.decryptToString(QStringLiteral("AwI=")).isEmpty());
    EXPECT_EQ(keyless.lastError(), TokenCipher::ErrorNoKeySet);
    // One warning comes from the encryption and one from the decryption.
    EXPECT_EQ(log.lines(QtWarningMsg).count(QStringLiteral("No key set.")), 2);

    TokenCipher cipher(kKey);
    for (const QString &foreign : {QString(), QStringLiteral("plain token"), QStringLiteral("BAI=")}) {
        // Clearing in each round lets the comparison below demand exactly one warning for this
        // text.
        log.clear();
        EXPECT_TRUE(cipher.decryptToString(foreign).isEmpty()) << foreign.toStdString();
        EXPECT_EQ(cipher.lastError(), TokenCipher::ErrorUnknownVersion) << foreign.toStdString();
        EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("Invalid version or not a cyphertext.")});
    }

    const QByteArray good = cipher.encrypt("refresh-token-value");
    // Starts behind the version and flag bytes, so only the block is damaged. Offset 2 is the
    // random byte: it is chained into the next byte, so a change there is noticed as well.
    for (int offset = 2; offset < good.size(); ++offset) {
        QByteArray damaged = good;
        damaged[offset] = char(damaged.at(offset) ^ 0x10);
        log.clear();
        EXPECT_TRUE(cipher.decrypt(damaged).isEmpty()) << "offset " << offset;
        EXPECT_EQ(cipher.lastError(), TokenCipher::ErrorIntegrityFailed) << "offset " << offset;
        EXPECT_TRUE(log.lines().isEmpty()) << "an integrity failure is silent";
    }
    // The length is given so that the array holds just the two head bytes and the block is empty.
    EXPECT_TRUE(cipher.decrypt(QByteArray("\x03\x02", 2)).isEmpty()) << "no room for the checksum";
    EXPECT_EQ(cipher.lastError(), TokenCipher::ErrorIntegrityFailed);
}

// Decrypting a byte uses it and its predecessor, so a changed block byte spoils its own plain byte
// and the next, and the chain then recovers. With the lowest bit flipped in block byte 4, the
// plain '3' reads '2' and the '4' reads '5'.
TEST(TokenCipher, AChangedByteChangesTwoPlainBytes)
{
    TokenCipher cipher(kKey);
    cipher.setCompressionMode(TokenCipher::CompressionNever);
    // With protection on, the changed text would be refused and there would be no plain bytes to
    // compare.
    cipher.setIntegrityProtectionMode(TokenCipher::ProtectionNone);
    const QByteArray plain = "0123456789";
    const QByteArray bytes = cipher.encrypt(plain);
    QByteArray changed = bytes;
    changed[2 + 4] = char(changed.at(2 + 4) ^ 0x01); // block byte 4 = plain byte 3
    const QByteArray read = cipher.decrypt(changed);
    ASSERT_EQ(read.size(), plain.size());
    for (int i = 0; i < plain.size(); ++i)
        EXPECT_EQ(read.at(i) != plain.at(i), i == 3 || i == 4) << "byte " << i;
}

// XORing two neighbouring block bytes cancels the chaining, so the random byte drops out and the
// result can be predicted. Key byte 1 is 0xCD, giving 0x41 ^ 0xCD = 0x8C for 'A'; key byte 2 is
// 0xAB, giving 0x42 ^ 0xAB = 0xE9 for 'B'.
TEST(TokenCipher, UsesTheKeyBytesLowestFirst)
{
    TokenCipher cipher(kKey);
    cipher.setCompressionMode(TokenCipher::CompressionNever);
    cipher.setIntegrityProtectionMode(TokenCipher::ProtectionNone);
    const QByteArray bytes = cipher.encrypt("AB");
    ASSERT_EQ(bytes.size(), 5);
    // block[1] = 'A' ^ key byte 1 ^ block[0]; block[2] = 'B' ^ key byte 2 ^ block[1].
    EXPECT_EQ(quint8(bytes.at(3) ^ bytes.at(2)), quint8('A' ^ ((kKey >> 8) & 0xFF)));
    EXPECT_EQ(quint8(bytes.at(4) ^ bytes.at(3)), quint8('B' ^ ((kKey >> 16) & 0xFF)));
    // A key of 0 is a key.
    TokenCipher zero(0);
    EXPECT_EQ(zero.decryptToString(zero.encryptToString(QStringLiteral("z"))), QStringLiteral("z"));
}

TEST(TokenCipher, AnotherKeyDoesNotReadTheText)
{
    TokenCipher mine(kKey);
    // Differs from the first key in a single bit of key byte 1. The loop repeats the attempt
    // because each encryption draws its random byte anew.
    TokenCipher other(kKey ^ 0x0100);
    for (int i = 0; i < 20; ++i) {
        const QString text = mine.encryptToString(QStringLiteral("secret-refresh-token"));
        EXPECT_NE(other.decryptToString(text), QStringLiteral("secret-refresh-token"));
        EXPECT_EQ(mine.decryptToString(text), QStringLiteral("secret-refresh-token"));
    }
}

TEST(TokenCipher, RoundTripsGeneratedTexts)
{
    // A generator seeded from testSeed() draws the same cases again when given the same seed.
    QRandomGenerator random(dj::test::testSeed());
    const int cases = dj::test::fuzzCases(500);
    bool sawTwoCipherTexts = false;
    for (int i = 0; i < cases; ++i) {
        TokenCipher cipher(random.generate64());
        // Draws 0 to 2 and casts it to the mode, so a mode with a higher value would not be
        // covered here.
        cipher.setCompressionMode(TokenCipher::CompressionMode(random.bounded(3)));
        cipher.setIntegrityProtectionMode(TokenCipher::IntegrityProtectionMode(random.bounded(3)));
        QString text;
        // Lengths run from 0 to 299, so empty texts are among the cases.
        const int length = random.bounded(300);
        const bool repetitive = random.bounded(2) == 0;
        // Repetitive texts cycle through a, b and c and compress well. The others use 0x20 to
        // 0x301F, which stays below the surrogates, so each QChar is a whole character and
        // survives the conversion to bytes.
        for (int c = 0; c < length; ++c)
            text += QChar(repetitive ? 'a' + c % 3 : 0x20 + random.bounded(0x3000));
        const QString first = cipher.encryptToString(text);
        const QString second = cipher.encryptToString(text);
        // Two encryptions may happen to draw the same random byte, so a difference is required
        // once over the whole run, not in each case.
        sawTwoCipherTexts = sawTwoCipherTexts || first != second;
        ASSERT_EQ(cipher.decryptToString(first), text) << "case " << i;
        ASSERT_EQ(cipher.decryptToString(second), text) << "case " << i;
        ASSERT_EQ(cipher.decryptToString(cipher.encryptToByteArray(text)), text) << "case " << i;
    }
    EXPECT_TRUE(sawTwoCipherTexts) << "the random byte makes each cipher text new";
}

} // namespace
