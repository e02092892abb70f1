// Deck panels in each mode and arrangement, deck 1's preparation strip among
// them, with a track loaded as the engine reports it, saved as a picture for a
// person to look at.

#include "tests/view/gallery/gallery_window.h"
#include "view/deck/dj_deck.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

namespace {

// Sends one deck the reports of a loaded and analysed track. Tempo, key and cues carry the path
// given in the media info, so they all speak of the same track.
void feedLoadedTrack(dj::test::SkinHarness &h, int deck)
{
    dj::AudioMediaInfo media;
    media.owner = deck;
    media.path = QStringLiteral("/music/deck%1.flac").arg(deck);
    media.title = QStringLiteral("Night Drive (Extended Mix)");
    media.artist = QStringLiteral("The Gallery Band");
    media.duration = 312.0;
    media.bpm = 124.0f;
    media.keyResults.key = 5;
    h.property(dj::AUDIO_MEDIA_INFO, deck, media);
    dj::AUDIOBPMResults tempo;
    tempo.bpm = 124.0;
    tempo.path = media.path;
    h.property(dj::AUDIO_BPM_RESULTS, deck, tempo);
    dj::AUDIOKeyResults key;
    key.key = 5;
    key.path = media.path;
    h.property(dj::AUDIO_KEY_RESULTS, deck, key);
    dj::AUDIOLength length;
    length.length = media.duration;
    length.name = media.path;
    h.property(dj::AUDIO_LENGTH, deck, length);
    // The gaps between the numbers leave some cues unset. The positions are 10, 30 and 60; only
    // cue 3 has a name and only cue 6 a loop length.
    for (int number : {1, 3, 6}) {
        dj::AudioCue cue;
        cue.path = media.path;
        cue.number = number;
        cue.position = 10.0 * number;
        cue.name = number == 3 ? QStringLiteral("Drop") : QString();
        cue.loopLength = number == 6 ? 4.0f : 0.0f;
        cue.type = number;
        h.property(dj::AUDIO_CUE, deck, cue);
    }
    h.property(dj::AUDIO_PLAY_STATE, deck, 0);
}

// Every slot of the sampler deck holds samples in its first cells, in colours.
void feedSamples(dj::test::SkinHarness &h, int deck)
{
    const QStringList names = {QStringLiteral("Kick Hard"), QStringLiteral("Snare Roll"), QStringLiteral("Vocal Hey"),
                               QStringLiteral("Bass Loop 124")};
    const QStringList colours = {QStringLiteral("red"), QStringLiteral("cyan"), QStringLiteral("orange"),
                                 QStringLiteral("lime")};
    dj::AUDIODeckSamplersInfo info;
    for (int slot = 1; slot <= 4; ++slot) {
        dj::SamplerSlotInfo record;
        record.slot = slot;
        for (int cell = 0; cell < 4; ++cell) {
            // Each slot holds one sample fewer than the one before: slot 1 fills all four cells,
            // slot 4 only the first.
            const bool filled = cell < 5 - slot;
            // Adding the slot shifts the order, so slot 1 starts with index 1, Snare Roll, and
            // wraps to Kick Hard in its last cell. The colour uses the same index, so a sample
            // keeps its colour in every slot.
            const QString name = filled ? names.at((slot + cell) % 4) : QString();
            // Empty cells still get an entry in each list, which keeps the lists aligned by cell.
            record.samples.append(filled ? QStringLiteral("/samples/") + name + QStringLiteral(".wav") : QString());
            record.cellTexts.append(name);
            // cellNames takes the colour here, while cellTexts takes the sample's name.
            record.cellNames.append(filled ? colours.at((slot + cell) % 4) : QString());
            record.cellValues.append(cell % 2);
        }
        record.currentCell = 0;
        info.samplerSlots.append(record);
    }
    h.property(dj::AUDIO_DECK_SAMPLERS, deck, info);
}

} // namespace

// Panels are built first, then connected, then fed, and only then switched to their modes, so that
// they are already listening when the reports come.
TEST(DeckPanelGallery, EveryModeAndThePreparationStrip)
{
    dj::view::installFontSubstitutes();
    // With two columns the eight panels fill four rows, and the preparation strip spans both
    // columns of a fifth.
    dj::test::Gallery gallery(2);
    const QSize size(720, 320);
    struct Panel
    {
        const char *caption;
        int deck;
        // 0 is the track player, 1 the sampler and 2 the live input.
        int mode;
        // The track player's page: 0 hot cues, 1 loop roll, 2 slicer, 3 beat jump.
        int tab;
        bool gridEdit;
        bool compact;
    };
    const Panel panels[] = {{"deck 1, track player, hot cues", 1, 0, 0, false, false},
                            {"deck 2, track player, beat jump, narrow window", 2, 0, 3, false, true},
                            {"deck 3, track player, loop roll", 3, 0, 1, false, false},
                            {"deck 4, track player, slicer", 4, 0, 2, false, false},
                            {"deck 2, grid editor", 2, 0, 3, true, false},
                            {"deck 3, sampler, two pages", 3, 1, 3, false, false},
                            {"deck 4, sampler, samples loaded", 4, 1, 3, false, false},
                            {"deck 4, live input", 4, 2, 3, false, false}};
    // Kept in the order of the table, because the loop below pairs decks[i] with panels[i]; the
    // preparation strip has no row there and stays out.
    std::vector<dj::view::DJDeck *> decks;
    for (const Panel &p : panels) {
        auto *panel = gallery.add(QString::fromLatin1(p.caption), new dj::view::DJDeck(gallery.parent(), p.deck), size);
        decks.push_back(panel);
    }
    auto *prepare = gallery.add(QStringLiteral("deck 1, preparation layout"),
                                new dj::view::DJDeck(gallery.parent(), 1), QSize(1290, 240), 2);
    gallery.connectViews();
    for (int deck = 1; deck <= 4; ++deck)
        feedLoadedTrack(gallery.harness, deck);
    // Only decks 3 and 4 have sampler panels in the table.
    for (int deck : {3, 4})
        feedSamples(gallery.harness, deck);
    // Deck 1 is the master: the report names it by its channel.
    gallery.harness.property(dj::AUDIO_MASTER_DECK, 1, 1);
    // The page report is addressed to a deck, not to one panel. Track player panels that share a
    // deck must therefore ask for the same page, as both of deck 2's do with page 3.
    for (size_t i = 0; i < decks.size(); ++i) {
        const Panel &p = panels[i];
        decks[i]->set_deck_mode(p.mode);
        decks[i]->set_performance_tab(p.tab);
        // The engine's page report, which lights the page's selector.
        if (p.mode == 0)
            gallery.harness.property(dj::AUDIO_TRACK_TAB, p.deck, p.tab);
        decks[i]->show_grid_edit(p.gridEdit);
        decks[i]->set_compact(p.compact);
        decks[i]->show_alternate_part(true);
        if (p.mode == 1)
            decks[i]->set_sampler_pages(0, p.deck == 3 ? 2 : 1);
    }
    // Deck 1 has two panels here, and only this one is switched to the preparation layout.
    prepare->set_prepare_mode(true);
    const QImage shot = gallery.showAndSave(QStringLiteral("Deck panels"), QStringLiteral(QUAVEX_DECK_GALLERY_DEFAULT_PNG));
    // No exhibit is excused from drawing: each panel must show more than one flat colour, and any
    // valid size hint must fit the fixed size given above.
    gallery.expectDrawnWhole(shot);
}
