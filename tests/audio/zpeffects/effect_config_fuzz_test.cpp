// A seeded fuzz run of the effect XML reader: mutations of the built-in
// fx.xml read by the effect configuration from the data folder in
// configuration-from-file mode. Whatever the file holds, loading ends with a
// list of real effects (or none, after the error box), and never crashes.
#include "audio/zpeffects/effect_config.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_seed.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::EffectFiles;

class EffectXmlMutator
{
public:
    explicit EffectXmlMutator(quint32 seed) : m_random(seed) {}

    QByteArray mutate(const QByteArray &source)
    {
        switch (m_random.bounded(6)) {
        case 0:
            return source.left(int(m_random.bounded(source.size())));
        case 1:
            return flipBytes(source);
        case 2:
            return garbleAttributes(source);
        case 3:
            return dropLines(source);
        case 4:
            return duplicateLines(source);
        default: // several at once
            return garbleAttributes(dropLines(flipBytes(source)));
        }
    }

private:
    QByteArray flipBytes(QByteArray bytes)
    {
        for (int n = 1 + int(m_random.bounded(8)); n > 0; --n)
            bytes[int(m_random.bounded(bytes.size()))] = char(m_random.bounded(256));
        return bytes;
    }

    // Replaces the values of a few attributes with text the readers must refuse.
    QByteArray garbleAttributes(const QByteArray &bytes)
    {
        static const QList<QByteArray> garbage = {"", "-1", "nan", "inf", "-inf", "1e39", "4294967296", "x",
                                                  "0;;;", "1,,,2", "0=0:a=b:1=", "12345678901234567890",
                                                  "\xc3\x28", "key|x;1x;", " 7 "};
        static const QRegularExpression value(QStringLiteral("=\"[^\"]*\""));
        QString text = QString::fromUtf8(bytes);
        QVector<QRegularExpressionMatch> matches;
        for (auto it = value.globalMatch(text); it.hasNext();)
            matches.append(it.next());
        if (matches.isEmpty())
            return bytes;
        for (int n = 1 + int(m_random.bounded(12)); n > 0; --n) {
            const QRegularExpressionMatch &match = matches[int(m_random.bounded(matches.size()))];
            const QByteArray replacement = garbage[int(m_random.bounded(garbage.size()))];
            // Cut or padded to the old value's length, so the other matches stay in place.
            text.replace(match.capturedStart() + 2, match.capturedLength() - 3,
                         QString::fromUtf8(replacement).leftJustified(match.capturedLength() - 3, QLatin1Char(' '), true));
        }
        return text.toUtf8();
    }

    QList<QByteArray> lines(const QByteArray &bytes) { return bytes.split('\n'); }

    QByteArray dropLines(const QByteArray &bytes)
    {
        QList<QByteArray> all = lines(bytes);
        for (int n = 1 + int(m_random.bounded(4)); n > 0 && all.size() > 1; --n)
            all.removeAt(int(m_random.bounded(all.size())));
        return all.join('\n');
    }

    QByteArray duplicateLines(const QByteArray &bytes)
    {
        QList<QByteArray> all = lines(bytes);
        for (int n = 1 + int(m_random.bounded(4)); n > 0; --n) {
            const int from = int(m_random.bounded(all.size()));
            const int length = 1 + int(m_random.bounded(qMin(12, all.size() - from)));
            const QList<QByteArray> block = all.mid(from, length);
            const int to = int(m_random.bounded(all.size() + 1));
            for (int i = block.size() - 1; i >= 0; --i)
                all.insert(to, block[i]);
        }
        return all.join('\n');
    }

    QRandomGenerator m_random;
};

TEST(EffectConfigFuzz, MutatedEffectFilesNeverCrashTheReader)
{
    test::TempHome home;
    test::MessageBoxAnswerer answerer;
    test::LogCapture quiet; // the reader's complaints are expected by the hundred
    const QByteArray source = EffectFiles::readBytes(QStringLiteral(":/config/fx.xml"));
    ASSERT_FALSE(source.isEmpty());
    EffectXmlMutator mutator(test::testSeed(20261215u));
    int loaded = 0;
    int refused = 0;
    const int iterations = test::fuzzCases(60);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const QByteArray mutated = mutator.mutate(source);
        EffectFiles::writeUserFile(home, QStringLiteral("fx.xml"), mutated);
        const int boxesBefore = answerer.seen().size();
        {
            EffectFiles::setModes(true, true);
            EffectConfig config;
            EffectFiles::setModes(false, false); // no write-back: every round reads its own mutation
            for (int index = 0; index < config.count(); ++index) {
                IAudioEffect *effect = config.getEffect(index);
                ASSERT_TRUE(effect) << "iteration " << iteration;
                // Every listed effect can be copied and written again.
                std::unique_ptr<IAudioEffect> copy(effect->Clone());
                ASSERT_TRUE(copy);
                QDomDocument document;
                QDomElement root = document.createElement(QStringLiteral("effects"));
                document.appendChild(root);
                root.appendChild(copy->SaveXml(root));
            }
            if (config.count() == 0 && answerer.seen().size() > boxesBefore)
                ++refused;
            else
                ++loaded;
        }
    }
    EffectFiles::setModes(false, false);
    // The mutations reach both the parser's refusals and the readers' fallbacks.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace dj::audio
