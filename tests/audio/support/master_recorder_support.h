#pragma once

// The master output mixer on the no-sound device, its clock held so that the
// test pulls every block, with the mix recorder on it.

#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_stream.h"
#include "common/engine_types.h"
#include "tests/audio/support/audio_outputs_support.h"

#include <gtest/gtest.h>

namespace dj::audio::test {

class MasterRecorder : public NoSoundOutputs
{
protected:
    void SetUp() override
    {
        NoSoundOutputs::SetUp();
        registerEngineMetaTypes();
        m_master = openMixer(element(ElementMaster));
        ASSERT_TRUE(m_master);
        stopPull();
        m_recorder.setMasterMixer(m_master);
    }

    void TearDown() override
    {
        m_recorder.stopRecording();
        m_recorder.detachFromMaster();
        NoSoundOutputs::TearDown();
    }

    AudioMixer *m_master = nullptr;
    BassRecordStream m_recorder;
};

} // namespace dj::audio::test
