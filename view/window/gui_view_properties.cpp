// The main window base's own reactions to engine properties: the picture of
// the decks that the playing-tracks text file is written from, and the
// recorder's questions.
#include "view/window/gui_view.h"

#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>

namespace dj::view {

namespace {

// The one place the replaceable track lookup lives. It starts empty, and an empty std::function
// tests false, which is how lookUpTrack knows to ask the library instead.
GUIView::TrackInfoLookup &installedLookup()
{
    static GUIView::TrackInfoLookup lookup;
    return lookup;
}

AudioMediaInfo lookUpTrack(const QString &path)
{
    if (const GUIView::TrackInfoLookup &lookup = installedLookup())
        return lookup(path);
    return dbase::VPlaylistDatabase::instance()->getTrackInfo(path, false, -1, 0, {}).media;
}

// The line of one playing deck: the format's placeholders, in any letter
// case, replaced in one pass (a title holding a placeholder stays as it is),
// and "%%" written as "%".
QString playingLine(const QString &format, const AudioMediaInfo &track, int deck)
{
    // Every code is four characters long, which the fixed width of 4 in the loop below relies on.
    // The list is built anew for each line, so %CT% is the time of writing.
    const std::pair<const char *, QString> fields[] = {
        {"%TI%", track.title},
        {"%AR%", track.artist},
        {"%AL%", track.album},
        {"%DE%", QString::number(deck)},
        {"%CT%", QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))},
    };
    QString line;
    line.reserve(format.size() * 2);
    // i walks the format only, never the inserted text. With the title "Intro" on deck 2, "%ti% -
    // %DE%" becomes "Intro - 2".
    for (int i = 0; i < format.size();) {
        // Tested before the placeholders, so that "%%TI%" comes out as the literal "%TI%".
        if (format.midRef(i, 2) == QLatin1String("%%")) {
            line += QLatin1Char('%');
            i += 2;
            continue;
        }
        // Near the end midRef returns fewer than four characters, which can equal no code, so no
        // length check is needed.
        const auto field = std::find_if(std::begin(fields), std::end(fields), [&](const auto &candidate) {
            return format.midRef(i, 4).compare(QLatin1String(candidate.first), Qt::CaseInsensitive) == 0;
        });
        if (field != std::end(fields)) {
            line += field->second;
            i += 4;
        } else {
            // Unknown codes such as "%XX%" end up here and are copied character by character.
            line += format.at(i++);
        }
    }
    return line;
}

} // namespace

void GUIView::setTrackInfoLookup(TrackInfoLookup lookup)
{
    installedLookup() = std::move(lookup);
}

void GUIView::react_to_property(AUDIOEnum property, int channel, const QVariant &value)
{
    // Channels 1 to 4 are decks; 0 is let through for the properties that belong to no deck.
    if (channel < 0 || channel > 4)
        return;
    const bool deck = channel >= 1;
    // Channel 3 gives index 2. Channel 0 is raised to 1 first, so the subtraction cannot go
    // negative; the deck cases still test deck before they use the index.
    const size_t index = size_t(std::max(channel, 1) - 1);
    switch (property) {
    // A newly opened track counts as stopped, and the text file stays as it is until a play state
    // or master change writes it.
    case AUDIO_TRACK_OPENED:
        if (deck) {
            m_deckPlaying[index] = false;
            m_deckTrackPath[index] = value.toString();
        }
        break;
    case AUDIO_PLAY_STATE:
        if (deck) {
            const bool playing = value.toInt() == 0;
            // The value 0 means playing. Only a real change rewrites the file, so repeated reports
            // of the same state cost nothing.
            if (playing != m_deckPlaying[index]) {
                m_deckPlaying[index] = playing;
                write_playing_file();
            }
        }
        break;
    case AUDIO_MASTER_DECK:
        if (value.toInt() != m_masterDeck) {
            m_masterDeck = value.toInt();
            // A master of 0 is remembered but writes nothing.
            if (m_masterDeck != 0)
                write_playing_file();
        }
        break;
    case AUDIO_DECK_SAMPLERS:
        if (deck) {
            m_deckSamplers[index] = value.value<AUDIODeckSamplersInfo>();
            const QVector<SamplerSlotInfo> &samplerSlots = m_deckSamplers[index].samplerSlots;
            // A sampler deck plays while at least one of its first four slots does. The min keeps
            // the range inside a shorter list; an empty one gives false.
            m_deckPlaying[index] = std::any_of(samplerSlots.cbegin(), samplerSlots.cbegin() + std::min(samplerSlots.size(), 4),
                                               [](const SamplerSlotInfo &slot) { return slot.playing; });
        }
        break;
    case AUDIO_DECK_CLOSED:
        if (deck) {
            m_deckPlaying[index] = false;
            m_deckTrackPath[index].clear();
        }
        break;
    case AUDIO_RECORD:
        m_recording = value.value<AudioRecord>().running == 1;
        break;
    case AUDIO_RECORD_CONFIRM:
        confirm_recording(channel);
        break;
    case AUDIO_ENCODE_DONE:
        share_recording(value.toString());
        break;
    case AUDIO_PACK_INFO:
        // save_sample_pack may index the decks by channel - 1, so channel 0 must not reach it.
        if (deck)
            save_sample_pack(channel, value.value<AUDIOPackInfo>());
        break;
    default:
        break;
    }
}

// Rewrites the whole file from the remembered deck state, in deck order. With no deck playing the
// file is left empty.
void GUIView::write_playing_file() const
{
    const auto settings = app_settings::instance().recordSettings.get();
    if (!settings->outputEnabled || settings->outputFile.isEmpty())
        return;
    // Opening a file for writing does not create its folder, so a missing one is made first.
    QDir().mkpath(QFileInfo(settings->outputFile).absolutePath());
    QFile file(settings->outputFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (int deck = 1; deck <= 4; ++deck) {
        const QString &path = m_deckTrackPath[size_t(deck - 1)];
        if (!m_deckPlaying[size_t(deck - 1)] || path.isEmpty())
            continue;
        file.write((playingLine(settings->outputFormat, lookUpTrack(path), deck) + QLatin1Char('\n')).toUtf8());
    }
}

} // namespace dj::view
