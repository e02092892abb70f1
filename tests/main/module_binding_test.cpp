#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/bassenc_flac.h"
#include "platform/audio/bassenc_mp3.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/bind/module_resolver.h"

#include <gtest/gtest.h>

#include <QLibrary>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Each forwarder resolves once per process, so every test here calls its own
// set of layer functions.

namespace {

QString modulePath(const char *module)
{
    return QStringLiteral(QUAVEX_AUDIO_MODULE_DIR "/") + QLatin1String(module);
}

DWORD constantSource(HSTREAM, void *buffer, DWORD length, void *)
{
    float *samples = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / sizeof(float); ++i)
        samples[i] = 0.25f;
    return length;
}

struct Request
{
    std::string module;
    std::string symbol;
    bool operator==(const Request &other) const { return module == other.module && symbol == other.symbol; }
};

} // namespace

TEST(ModuleBinding, MixerModuleSharesTheCoreModulesEngine)
{
    // The core module first: the mixer module's dependency on "bass.dll" is
    // met by the library already loaded under that name.
    QLibrary core(modulePath("bass.dll"));
    QLibrary mixer(modulePath("bassmix.dll"));
    ASSERT_TRUE(core.load()) << core.errorString().toStdString();
    ASSERT_TRUE(mixer.load()) << mixer.errorString().toStdString();
    dj::audiolayer::setModuleResolver([](const char *module, const char *symbol) {
        return QLibrary(modulePath(module)).resolve(symbol);
    });

    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const HSTREAM source =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &constantSource, nullptr);
    const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(source, 0u);
    ASSERT_NE(mix, 0u);
    // A stream made by the core module is known to the mixer module.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, source, 0)) << BASS_ErrorGetCode();
    std::vector<float> block(512);
    const DWORD bytes = DWORD(block.size() * sizeof(float));
    EXPECT_EQ(BASS_ChannelGetData(mix, block.data(), bytes | BASS_DATA_FLOAT), bytes);
    EXPECT_FLOAT_EQ(block.back(), 0.25f);
    EXPECT_TRUE(BASS_StreamFree(mix));
    EXPECT_TRUE(BASS_StreamFree(source));
    EXPECT_TRUE(BASS_Free());
    dj::audiolayer::setModuleResolver({});
}

// The MP3 and FLAC encoders come with the encoder module, beside the calls
// that stop and count them.
TEST(ModuleBinding, EncoderModuleCarriesTheFileEncoders)
{
    QLibrary core(modulePath("bass.dll"));
    QLibrary encoders(modulePath("bassenc.dll"));
    ASSERT_TRUE(core.load()) << core.errorString().toStdString();
    ASSERT_TRUE(encoders.load()) << encoders.errorString().toStdString();
    for (const char *symbol : {"BASS_Encode_MP3_StartFile", "BASS_Encode_FLAC_StartFile", "BASS_Encode_Stop"}) {
        SCOPED_TRACE(symbol);
        EXPECT_NE(encoders.resolve(symbol), nullptr);
    }
}

// Asks for every forwarder of the table twice with a resolver that finds
// nothing; prints what it saw and gives the exit code 0 when all held.
static int runUnresolvedBinding()
{
    std::vector<Request> requests;
    dj::audiolayer::setModuleResolver([&requests](const char *module, const char *symbol) -> QFunctionPointer {
        requests.push_back({module, symbol});
        return nullptr;
    });

    bool failureValues = true;
    for (int round = 0; round < 2; ++round) {
        failureValues = failureValues && BASS_GetDevice() == DWORD(-1) && BASS_ChannelGetLength(1, 0) == QWORD(-1)
                        && BASS_ChannelBytes2Seconds(1, 0) == -1.0
                        && BASS_ChannelIsActive(1) == DWORD(BASS_ACTIVE_STOPPED)
                        && !BASS_ChannelSetAttribute(1, 1, 0.0f) && BASS_Split_StreamCreate(1, 0, nullptr) == 0u
                        && BASS_Encode_GetCount(1, 0) == QWORD(-1)
                        && BASS_Encode_MP3_StartFile(1, nullptr, 0, nullptr) == 0u
                        && BASS_Encode_FLAC_StartFile(1, nullptr, 0, nullptr) == 0u;
    }

    const std::vector<Request> expected = {
        {"bass.dll", "BASS_GetDevice"},
        {"bass.dll", "BASS_ChannelGetLength"},
        {"bass.dll", "BASS_ChannelBytes2Seconds"},
        {"bass.dll", "BASS_ChannelIsActive"},
        {"bass.dll", "BASS_ChannelSetAttribute"},
        {"bassmix.dll", "BASS_Split_StreamCreate"},
        {"bassenc.dll", "BASS_Encode_GetCount"},
        {"bassenc.dll", "BASS_Encode_MP3_StartFile"},
        {"bassenc.dll", "BASS_Encode_FLAC_StartFile"},
    };
    const bool askedOnce = requests == expected;
    dj::audiolayer::setModuleResolver({});
    std::fprintf(stderr, "failure values %s, each function asked once %s\n", failureValues ? "yes" : "no",
                 askedOnce ? "yes" : "no");
    return failureValues && askedOnce ? 0 : 1;
}

// Runs in a fresh process of its own: other tests of this program (the
// in-process start-ups) resolve forwarders that this test must see unresolved.
TEST(ModuleBinding, UnresolvedFunctionsReturnTheirFailureValueAndAskOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(runUnresolvedBinding()), ::testing::ExitedWithCode(0),
                "failure values yes, each function asked once yes");
}
