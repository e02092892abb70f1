#pragma once

// What the deck's processing-chain sources share: the BASS formats of the
// deck mixer and its streams, and the names its failures are logged under.

#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"

#include <QString>

namespace dj::audio::chain {

inline const QString kSourceFile = QStringLiteral("audio/BassStream");
inline const QString kCreateFunction = QStringLiteral("dj::audio::BassStream::createDeckMixer");
inline const QString kHighPassFunction = QStringLiteral("dj::audio::BassStream::SetHPF");
inline const QString kLowPassFunction = QStringLiteral("dj::audio::BassStream::SetLPF");

// The deck mixer, its channel, the replay and the headphones monitor stream:
// decoding stereo float.
constexpr DWORD kChainStreamFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
// The input mixer keeps producing (silence) while no input plays into it, and
// so keeps the deck mixer going.
constexpr DWORD kInputMixerFlags = kChainStreamFlags | BASS_MIXER_NONSTOP;
// How the input mixer, the deck channel and the replay stream join the deck mixer.
constexpr DWORD kSourceFlags = BASS_SAMPLE_SOFTWARE;
// A deck's sub-items report on channel deck number × this.
constexpr int kSubItemChannel = 100000;

} // namespace dj::audio::chain
