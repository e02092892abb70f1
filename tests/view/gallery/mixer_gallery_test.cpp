// The mixer strips in the main window's four-deck and two-deck arrangements
// and the two effect unit panels, fed through the hub like the engine would,
// saved as a picture for a person to look at.

#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/gallery/gallery_window.h"
#include "view/mixer/effects_widget.h"
#include "view/mixer/mixer_unit.h"

#include <gtest/gtest.h>

namespace {

using dj::test::Gallery;
using dj::view::MixerUnit;

// Builds mixer strips and effect panels with no parent, connects them to one hub and sends made-up
// engine properties through it, so a single picture shows how they draw that state. unitEffects
// supplies the effect list both panels share, while its argument sets which effects sit in a
// unit's slots. The order matters: controls are added and configured, then connected, then fed,
// and the picture is taken last.
dj::AUDIOEffects unitEffects(const QVector<int> &slotEffects)
{
    dj::AUDIOEffects effects;
    const QStringList names = {"Echo", "Flanger", "Reverb", "Gater"};
    const QStringList texts = {"1/2", "40%", "2.4 s", "1/8"};
    // The loop runs over names, so texts needs at least as many entries. Ids equal list positions,
    // which the slot lists below rely on.
    for (int i = 0; i < names.size(); ++i) {
        dj::AUDIOEffectInfo effect;
        effect.id = i;
        effect.name = names[i];
        effect.enabled = i % 2 == 0;
        // Values rise in steps of 8000, from 8000 for Echo to 32000 for Gater, so neighbouring
        // knobs differ; ids 0 and 2 are enabled, 1 and 3 are not.
        effect.params[0].value = 8000.0 * (i + 1);
        effect.texts[0] = texts[i];
        effects.effects.append(effect);
    }
    effects.slotEffects = slotEffects;
    return effects;
}

TEST(MixerGallery, StripsInBothArrangementsAndBothEffectUnits)
{
    Gallery gallery(8);
    gallery.section(QStringLiteral("Four decks: strips 3, 1, 2, 4 with link buttons"));
    for (int deck : {3, 1, 2, 4}) {
        auto *strip = gallery.add(QStringLiteral("strip %1").arg(deck), new MixerUnit(nullptr, deck), QSize(48, 441));
        strip->show_link_buttons(true);
    }
    gallery.section(QStringLiteral("Two decks: upper parts of 1 and 2, faders of 3 and 4 serving 1 and 2"));
    for (int deck : {3, 1, 2, 4}) {
        auto *strip = gallery.add(QStringLiteral("strip %1").arg(deck), new MixerUnit(nullptr, deck), QSize(48, 441));
        strip->show_band_pass(deck <= 2);
        strip->show_volume(deck > 2);
        // Strip 3 takes deck 1's volume and strip 4 takes deck 2's.
        if (deck > 2)
            strip->set_volume_deck(deck - 2);
    }
    gallery.section(QStringLiteral("Effect units 1 and 2"));
    auto *unit1 = gallery.add(QStringLiteral("unit 1"), new dj::view::EffectsWidget(nullptr, 1), QSize(870, 72), 8);
    auto *unit2 = gallery.add(QStringLiteral("unit 2, ranges shown"), new dj::view::EffectsWidget(nullptr, 2),
                              QSize(870, 72), 8);
    // Connecting comes before the first property, so that the values sent below find their
    // receivers. Strips of both arrangements share this hub.
    for (const dj::test::Exhibit &exhibit : gallery.exhibits)
        dj::view::connectSkinViews(exhibit.control, &gallery.harness.hub);

    dj::test::SkinHarness &h = gallery.harness;
    h.property(dj::AUDIO_PFL, 1, true);
    h.property(dj::AUDIO_KILL_BASS, 3, 1);
    h.property(dj::AUDIO_AUTO_GAIN, 2, true);
    h.property(dj::AUDIO_FILTER_ON, 4, true);
    h.property(dj::AUDIO_MIXER_LINK, 1, true);
    h.property(dj::AUDIO_MIXER_LINK, 3, true);
    h.property(dj::AUDIO_EFFECTS, 1, unitEffects({0, 1, 2}));
    // Unit 2 names Gater, Reverb and Echo, out of list order, where unit 1 takes the first three
    // in order.
    h.property(dj::AUDIO_EFFECTS, 2, unitEffects({3, 2, 0}));
    h.property(dj::AUDIO_MACRO_RANGE, 2, true);
    h.property(dj::AUDIO_MACRO_PANEL, 2, true);
    dj::test::feedLevelsAndProgress(h);

    const QImage shot = gallery.showAndSave(QStringLiteral("Mixer gallery"), QStringLiteral(QUAVEX_MIXER_GALLERY_PNG));
    gallery.expectDrawnWhole(shot);
    EXPECT_EQ(unit1->objectName(), QStringLiteral("hEffectsRack"));
    EXPECT_EQ(unit2->unit(), 2);
}

} // namespace
