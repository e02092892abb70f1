#pragma once

// A captured stereo signal compared with a reference stored in the test
// folder's data folder (QUAVEX_AUDIO_TEST_DATA): raw little-endian 32-bit
// floats, left and right interleaved. With QUAVEX_RENEW_GOLDEN=1 in the
// environment the capture is written as the new reference and the test is
// skipped.

#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace dj::audio::test {

// The references were made by this code on one machine; another compiler or
// CPU may round the generated tracks, the filters and the sums of the mix a
// little differently (fused multiply-adds, vector paths, libm). Such
// differences stay near the float resolution of signals of this size (about
// 1e-7); 1e-4 (-80 dB) lies far above them and far below any real change:
// moving a 440 Hz sine by a single frame already changes samples by up to 0.03.
constexpr float kGoldenTolerance = 1e-4f;

class GoldenReference
{
public:
    explicit GoldenReference(const QString &fileName)
        : m_path(QStringLiteral(QUAVEX_AUDIO_TEST_DATA "/") + fileName)
    {
    }

    static bool renewing() { return qEnvironmentVariableIntValue("QUAVEX_RENEW_GOLDEN") == 1; }

    const QString &path() const { return m_path; }

    bool write(const std::vector<float> &samples) const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray bytes(int(samples.size() * sizeof(float)), Qt::Uninitialized);
        for (size_t i = 0; i < samples.size(); ++i)
            qToLittleEndian(samples[i], bytes.data() + i * sizeof(float));
        return file.write(bytes) == bytes.size();
    }

    std::optional<std::vector<float>> read() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
        return samples;
    }

    // Renews the reference from `heard` (and skips the test), or expects every
    // sample of `heard` within kGoldenTolerance of it, naming the first and
    // the worst frame that is off. Call it last in the test.
    void check(const std::vector<float> &heard) const
    {
        if (renewing()) {
            ASSERT_TRUE(write(heard)) << m_path.toStdString();
            GTEST_SKIP() << "wrote the reference " << m_path.toStdString();
        }
        const std::optional<std::vector<float>> reference = read();
        ASSERT_TRUE(reference) << "no reference at " << m_path.toStdString()
                               << "; make it with QUAVEX_RENEW_GOLDEN=1";
        ASSERT_EQ(reference->size(), heard.size());
        size_t worst = 0;
        size_t firstOff = heard.size();
        for (size_t i = 0; i < heard.size(); ++i) {
            const float difference = std::fabs(heard[i] - (*reference)[i]);
            if (difference > std::fabs(heard[worst] - (*reference)[worst]))
                worst = i;
            if (difference > kGoldenTolerance && firstOff == heard.size())
                firstOff = i;
        }
        EXPECT_EQ(firstOff, heard.size())
            << "first frame off: " << firstOff / 2 << " (channel " << firstOff % 2 << "), heard " << heard[firstOff]
            << ", reference " << (*reference)[firstOff];
        EXPECT_LE(std::fabs(heard[worst] - (*reference)[worst]), kGoldenTolerance)
            << "largest difference at frame " << worst / 2 << " (channel " << worst % 2 << ")";
    }

private:
    const QString m_path;
};

} // namespace dj::audio::test
