#include "audio/recording/bass_record_stream.h"

namespace dj::audio {

BassRecordStream::BassRecordStream(QObject *parent)
    : QObject(parent)
{
}

BassRecordStream::~BassRecordStream() = default;

void BassRecordStream::setMasterMixer(AudioMixer *mixer)
{
    m_masterMixer = mixer;
}

void BassRecordStream::stopRecording()
{
    m_recording = false;
}

void BassRecordStream::detachFromMaster()
{
    stopRecording();
    m_masterMixer = nullptr;
}

bool BassRecordStream::deleteRecording()
{
    return false;
}

void BassRecordStream::trackOnAir(int, const QString &, const QString &, const QString &, const QString &,
                                  const QString &)
{
}

void BassRecordStream::trackOffAir(int, const QString &, const QString &)
{
}

} // namespace dj::audio
