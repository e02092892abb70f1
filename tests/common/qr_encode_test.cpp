// The QR Code encoder: the versions its texts need, every mode, level and
// version read back by an independent decoder, its limits, its mask choice
// and calls from several threads at once.

#include "common/qr_encode.h"

#include "tests/support/qr_reader.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using dj::common::kQrBitmapBytes;
using dj::common::qr_encode;
using dj::common::qr_encode_with_mask;
using Bitmap = std::array<unsigned char, kQrBitmapBytes>;

// The error correction levels by the numbers the encoder takes. They run from 0 to 3 without a
// gap, which the loops from L to H and the i % 4 choices rely on.
constexpr int L = 0, M = 1, Q = 2, H = 3;

int encode(int level, int version, const QByteArray &text, Bitmap &out, int mask = -1)
{
    // The pattern makes bits that the encoder leaves untouched visible: without it a buffer that
    // was zero by chance would pass the checks for cleared bits. A mask of -1 leaves the choice to
    // the encoder.
    out.fill(0xA5);
    return qr_encode_with_mask(level, version, text.constData(), int(text.size()), out.data(), mask);
}

bool darkAt(const Bitmap &bits, int width, int x, int y)
{
    // Modules follow each other row by row with no padding at the end of a row, the highest bit of
    // a byte first. With width 21, x = 2 and y = 1 give k = 23, which is byte 2, shift 0, its
    // lowest bit.
    const int k = y * width + x;
    return (bits[size_t(k / 8)] >> (7 - k % 8)) & 1;
}

QImage picture(const Bitmap &bits, int width, int module)
{
    // The image is just as large as the symbol, with no light margin added: 21 modules of 4 pixels
    // give 84 pixels a side.
    QImage image(width * module, width * module, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (darkAt(bits, width, x, y))
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        image.setPixel(x * module + dx, y * module + dy, qRgb(0, 0, 0));
    return image;
}

bool allZero(const Bitmap &bits)
{
    // Goes over the whole buffer, not only a symbol's part, because a failed call has no width to
    // go by.
    for (unsigned char byte : bits)
        if (byte)
            return false;
    return true;
}

QByteArray repeated(const char *piece, int times)
{
    return QByteArray(piece).repeated(times);
}

// A text of lower-case words and digit runs, `length` bytes long.
QByteArray wordsAndDigits(int length)
{
    QByteArray text;
    // Even steps add the word and odd ones a number: party, then 1000003 * 8 = 8000024, party,
    // then 10000030. The last piece may overshoot, so left() cuts the text to the exact length.
    for (int i = 0; text.size() < length; ++i)
        text += i % 2 ? QByteArray::number(1000003 * (i + 7)) : QByteArray("party");
    return text.left(length);
}

// Six bytes, two for each character. The cases append the first one or two characters again to
// reach four and five.
const QByteArray kKanji("\x93\xfa\x96\x7b\x8c\xea"); // three Kanji characters in Shift JIS

// The expected width tells which version was used, being 4 * version + 17: 21 is version 1, 25
// version 2 and 177 version 40.
struct Case
{
    const char *name;
    QByteArray text;
    int level;
    int version; // requested, 0 automatic
    int width;   // expected
};

// Every mode and their mixes at every level, the versions of each version
// group, and the version each text needs.
std::vector<Case> symbolCases()
{
    const QByteArray digits17 = repeated("1", 17), link = "https://party.example.invalid/p/Xy7Qa9";
    // Many rows come in pairs on both sides of a limit. Version 1-H holds 72 data bits: 17 digits
    // take 4 + 10 + 57 = 71 and fit, while 18 take 4 + 10 + 60 = 74 and move on to version 2, 25
    // wide. The width therefore also shows whether the text was split into modes economically.
    std::vector<Case> cases = {
        {"one letter", "A", H, 0, 21},
        {"17 digits", digits17, H, 0, 21},
        {"18 digits", digits17 + "2", H, 0, 25},
        {"10 alphanumerics", "ABCDE:/-.$", H, 0, 21},
        {"11 alphanumerics", "ABCDE:/-.$%", H, 0, 25},
        {"7 lower-case", "abcdefg", H, 0, 21},
        {"8 lower-case", "abcdefgh", H, 0, 25},
        {"alphanumeric, H", "PARTY/ABC-123", H, 0, 25},
        {"alphanumeric, L", "PARTY/ABC-123", L, 0, 21},
        {"8-bit and numeric, H", "party/abc-123", H, 0, 25},
        {"8-bit and numeric, L", "party/abc-123", L, 0, 21},
        {"8-bit and alphanumeric, H", "Party/ABC-123", H, 0, 25},
        {"8-bit and alphanumeric, L", "Party/ABC-123", L, 0, 21},
        {"numeric inside 8-bit, H", "a" + repeated("3", 30) + "a", H, 0, 29},
        {"numeric inside 8-bit, L", "a" + repeated("3", 30) + "a", L, 0, 25},
        {"joined alphanumeric", "ABC123", M, 0, 21},
        {"joined 8-bit", "abc123def", Q, 0, 21},
        {"three segments", "abc12345678def", L, 0, 21},
        // Four Kanji characters fit version 1-H only as Kanji (13 bits each).
        {"Kanji, 4 characters", kKanji + "\x93\xfa", H, 0, 21},
        {"Kanji, 5 characters", kKanji + "\x93\xfa\x96\x7b", H, 0, 25},
        {"Kanji among 8-bit", "DJ " + kKanji + " party 2026", M, 0, 25},
        {"Latin-1 8-bit", "Caf\xe9 del Mar \xbb", Q, 0, 25},
        {"18 digits in version 5", digits17 + "2", H, 5, 37},
        {"link, H", link, H, 0, 37},
        {"link, L", link, L, 0, 29},
        {"version 1", "1", L, 1, 21},
        {"version 2", "AB", M, 2, 25},
        {"version 7 carries its version information", "QUAVEX", Q, 7, 45},
        {"version 10, count lengths of 10-26", "abc123", H, 10, 57},
        {"version 27, count lengths of 27-40", "MIX 42", L, 27, 125},
        {"version 40", kKanji + "x", M, 40, 177},
        {"150 bytes need versions 10-26 at H", wordsAndDigits(150), H, 0, 65},
        {"largest 8-bit text, 40-L", repeated("q", 2953), L, 0, 177},
        {"largest numeric text, 40-L", repeated("7", 7089), L, 0, 177},
        {"largest alphanumeric text, 40-L", repeated("Z", 4296), L, 0, 177},
        {"largest 8-bit text, 40-H", repeated("q", 1273), H, 0, 177},
    };
    return cases;
}

TEST(QrEncode, EachSymbolHasItsWidthAndReadsBackAsItsText)
{
    if (!dj::test::qrReaderPresent())
        GTEST_SKIP() << dj::test::qrReaderMissing();
    for (const Case &c : symbolCases()) {
        SCOPED_TRACE(testing::Message() << c.name << " (level " << c.level << ", version " << c.version << ")");
        Bitmap bits;
        const int width = encode(c.level, c.version, c.text, bits);
        // Stops the test on a wrong width, since the loop and the picture below take their sizes
        // from it and -1 would make no sense there.
        ASSERT_EQ(width, c.width);
        // The rest of the buffer has to be cleared as well. For a width of 21 the symbol ends with
        // bit 440, so the check starts at bit 441, in the middle of a byte.
        for (int k = width * width; k < kQrBitmapBytes * 8; ++k)
            ASSERT_FALSE((bits[size_t(k / 8)] >> (7 - k % 8)) & 1) << "bit " << k << " beyond the symbol";
        // The reader is told the same module size that the picture is drawn with. The widest
        // symbol, at 3 pixels a module, gives 531 pixels a side.
        const int module = width > 100 ? 3 : 4;
        const std::optional<QByteArray> read = dj::test::readQrImage(picture(bits, width, module), module);
        ASSERT_TRUE(read.has_value()) << "no symbol found";
        EXPECT_EQ(*read, c.text);
    }
}

// Every block structure and alignment pattern layout of the forty versions.
TEST(QrEncode, EveryVersionAtEveryLevelReadsBack)
{
    if (!dj::test::qrReaderPresent())
        GTEST_SKIP() << dj::test::qrReaderMissing();
    // Ten characters of the alphanumeric set, the most that version 1-H takes, so one text serves
    // all 160 pairs of version and level.
    const QByteArray text = "DECK 2:128";
    for (int version = 1; version <= 40; ++version)
        for (int level = L; level <= H; ++level) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", level " << level);
            Bitmap bits;
            ASSERT_EQ(encode(level, version, text, bits), 4 * version + 17);
            // The question mark stands for a symbol that was not found. It differs from the text,
            // so the pair is reported and the loop goes on.
            EXPECT_EQ(dj::test::readQrImage(picture(bits, 4 * version + 17, 2), 2).value_or("?"), text);
        }
}

TEST(QrEncode, FailuresReturnMinusOneWithAnEmptyBitmap)
{
    // The sizes are one more than the largest texts in symbolCases(). A requested version is not
    // raised to make a text fit: 18 digits at H fail for version 1, though an automatic choice
    // gives them version 2.
    const struct
    {
        const char *name;
        QByteArray text;
        int level, version;
    } failures[] = {
        {"empty text", QByteArray(), H, 0},
        {"one 8-bit byte beyond 40-L", repeated("q", 2954), L, 0},
        {"one digit beyond 40-L", repeated("7", 7090), L, 0},
        {"one alphanumeric beyond 40-L", repeated("Z", 4297), L, 0},
        {"one 8-bit byte beyond 40-H", repeated("q", 1274), H, 0},
        {"18 digits in version 1-H", repeated("1", 18), H, 1},
        {"the requested version's group is too small", repeated("q", 400), L, 9},
        {"level out of range", "A", 4, 0},
        {"version out of range", "A", L, 41},
    };
    for (const auto &f : failures) {
        Bitmap bits;
        EXPECT_EQ(encode(f.level, f.version, f.text, bits), -1) << f.name;
        // As encode() fills the buffer with a pattern first, this passes only if the encoder
        // clears it on failure too.
        EXPECT_TRUE(allZero(bits)) << f.name;
    }
    // Length 0 reads up to the terminating zero.
    Bitmap bits;
    EXPECT_EQ(qr_encode(H, 0, "", 0, bits.data()), -1);
    // Seventeen digits stand before the embedded zero and fit version 1; the two behind it are not
    // read.
    EXPECT_EQ(qr_encode(H, 0, "12345678901234567\0" "99", 0, bits.data()), 21);
    // A negative length reads up to the terminating zero as well. Here that is 18 digits, which
    // need version 2 at H.
    EXPECT_EQ(qr_encode(H, 0, "123456789012345678", -1, bits.data()), 25);
}

TEST(QrEncode, VersionFortyFillsItsBitsAndNoMore)
{
    Bitmap bits;
    ASSERT_EQ(encode(L, 40, "A", bits), 177);
    // 31329 modules fill 3916 bytes and one bit of the next. That module is the top bit, so the
    // mask 0x7F below looks at the seven bits that must stay clear.
    EXPECT_EQ(177 * 177, 31329);
    EXPECT_EQ(bits[kQrBitmapBytes - 1] & 0x7F, 0) << "the last byte holds one module";
}

// The penalty rules, written apart from the encoder, over the whole symbol.
int penalty(const Bitmap &bits, int w)
{
    const auto dark = [&](int x, int y) { return darkAt(bits, w, x, y); };
    int score = 0;
    // Each index is scanned twice, as a row and as a column; at() hides the difference from the
    // rules for runs and patterns.
    for (int line = 0; line < w; ++line)
        for (bool rows : {true, false}) {
            const auto at = [&](int i) { return rows ? dark(i, line) : dark(line, i); };
            // Places outside the symbol count as light, so a pattern that touches the edge has its
            // light border there.
            const auto light = [&](int i) { return i < 0 || i >= w || !at(i); };
            int run = 1;
            // Goes one step past the last module, so that a run reaching the edge is closed and
            // scored as well.
            for (int i = 1; i <= w; ++i) {
                if (i < w && at(i) == at(i - 1)) {
                    ++run;
                    continue;
                }
                // Five modules of one colour in a row cost 3 points and each further one costs 1:
                // a run of 7 costs 5.
                score += run >= 5 ? run - 2 : 0;
                run = 1;
            }
            for (int s = 0; s + 7 <= w; ++s) {
                // Looks for the dark and light sequence 1011101, the cross-section of a finder
                // pattern.
                if (!(at(s) && !at(s + 1) && at(s + 2) && at(s + 3) && at(s + 4) && !at(s + 5) && at(s + 6)))
                    continue;
                const bool before = light(s - 1) && light(s - 2) && light(s - 3) && light(s - 4);
                const bool after = light(s + 7) && light(s + 8) && light(s + 9) && light(s + 10);
                // Needs a light module on both sides and four of them on at least one. Four on
                // both sides still cost 40 points once, not twice.
                if (light(s - 1) && light(s + 7) && (before || after))
                    score += 40;
            }
        }
    int lightCount = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            lightCount += !dark(x, y);
            // Blocks may overlap: an area of 3 by 3 modules of one colour holds four of them and
            // costs 12.
            if (x + 1 < w && y + 1 < w && dark(x, y) == dark(x + 1, y) && dark(x, y) == dark(x, y + 1)
                && dark(x, y) == dark(x + 1, y + 1))
                score += 3;
        }
    // Both divisions drop the remainder. A light share of 44 percent is 6 away from 50, which
    // makes one full step of five and costs 10; 46 percent costs nothing.
    const int percent = 100 * lightCount / (w * w);
    return score + 10 * (std::abs(50 - percent) / 5);
}

// Three symbols whose eight masked forms were scored: the encoder keeps the
// one of lowest penalty, the lower mask number on a tie.
TEST(QrEncode, TheMaskOfLowestPenaltyIsKept)
{
    // The expected penalties are fixed numbers, so a slip in penalty() shows up by itself and is
    // not taken for a wrong choice by the encoder.
    const struct
    {
        QByteArray text;
        int level;
        int mask;
        int penalties[8];
    } cases[] = {
        {"A", H, 4, {1061, 1055, 1185, 1155, 1021, 1094, 1105, 1067}},
        {"https://party.example.invalid/p/Xy7Qa9", H, 2, {1697, 1574, 1546, 1638, 1553, 1834, 1645, 1630}},
        {"abc12345678def", L, 2, {1050, 1129, 1017, 1109, 1071, 1028, 1029, 1023}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.constData());
        Bitmap chosen;
        const int width = encode(c.level, 0, c.text, chosen);
        int best = -1, bestScore = 0;
        Bitmap masked[8];
        for (int m = 0; m < 8; ++m) {
            // Forcing a mask must not change the version, so the eight symbols share the width of
            // the chosen one.
            ASSERT_EQ(encode(c.level, 0, c.text, masked[m], m), width);
            const int score = penalty(masked[m], width);
            EXPECT_EQ(score, c.penalties[m]) << "mask " << m;
            // Only a strictly smaller score replaces the best, so the lower mask number stays on a
            // tie.
            if (best < 0 || score < bestScore) {
                best = m;
                bestScore = score;
            }
        }
        EXPECT_EQ(best, c.mask) << "the scoring of the eight symbols";
        EXPECT_EQ(chosen, masked[c.mask]) << "the kept symbol is the one of mask " << c.mask;
        // Without the reader only this last part is left out; the scores and the choice are still
        // checked.
        if (dj::test::qrReaderPresent())
            for (int m = 0; m < 8; ++m)
                EXPECT_EQ(dj::test::readQrImage(picture(masked[m], width, 4), 4).value_or("?"), c.text) << "mask " << m;
    }
}

// Nothing is shared between calls: encoding at once from several threads
// gives the symbols of one thread alone.
TEST(QrEncode, CallsFromSeveralThreadsDoNotMeet)
{
    std::vector<QByteArray> texts;
    // The lengths go from 20 to 427 bytes in steps of 37, so symbols of different versions are in
    // the making at the same time.
    for (int i = 0; i < 12; ++i)
        texts.push_back(wordsAndDigits(20 + 37 * i));
    // The results of this one thread are the reference. The level follows from the index, and the
    // threads below derive it in the same way.
    std::vector<Bitmap> expected(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_GT(encode(int(i % 4), 0, texts[i], expected[i]), 0);

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Bitmap bits;
            // Thread t starts at text t and wraps round: thread 3 takes texts 3 to 11 and then 0
            // to 2. The threads thus tend to work on different texts at one moment.
            for (int round = 0; round < 20; ++round)
                for (size_t i = size_t(t); i < texts.size() + size_t(t); ++i) {
                    const size_t k = i % texts.size();
                    encode(int(k % 4), 0, texts[k], bits);
                    // Adds 1 for a differing buffer. Each thread has an element to itself, and
                    // they are compared after the join.
                    mismatches[size_t(t)] += bits != expected[k];
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
