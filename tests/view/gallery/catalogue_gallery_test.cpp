// A window with one of each catalogue element, as its panel builds it, fed
// through the hub like the engine would, saved as a picture for a person to
// look at.

#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/support/temp_home.h"
#include "tests/view/catalogue_fixtures.h"
#include "tests/view/gallery/gallery_window.h"
#include "tests/view/library_shutdown.h"
#include "view/browser/browser_view.h"
#include "view/buttons/button_view.h"
#include "view/logos/logo_view.h"
#include "view/skin/skin_definition.h"
#include "view/textzones/textzone_view.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <cstring>

namespace {

using dj::test::Gallery;
using dj::view::CatalogueElement;

constexpr int kColumns = 7;
constexpr int kCellWidth = 170;

// What the panels do to an element right after building it, where the
// element's picture depends on it.
void asItsPanelLeavesIt(const CatalogueElement &element, QWidget *built)
{
    const auto is = [&](const char *name) { return std::strcmp(element.name, name) == 0; };
    if (is("select_deck_mode"))
        qobject_cast<dj::view::button_view *>(built)->parse_definition(dj::test::deckPanelDefinitions().first());
    else if (is("sampler_quantization_select_deck"))
        qobject_cast<dj::view::button_view *>(built)->parse_definition(dj::test::deckPanelDefinitions().last());
    else if (is("fx_image"))
        qobject_cast<dj::view::logo_view *>(built)->set_image(dj::test::effectUnitPictures().first());
    else if (is("hot_cue_delete") || is("visual_deck_cue_loop"))
        built->setVisible(true);
    auto *zone = qobject_cast<dj::view::textzone_view *>(built);
    if (is("cue_position_text")) {
        // The hot cue pad shows its cue's name, without the editor until a rename.
        zone->replace_text(QStringLiteral("%cue"), QStringLiteral("%namecue1"));
        zone->set_editing(false);
    } else if (is("textzone_general_info_deck")) {
        zone->replace_text(QStringLiteral("general"), QStringLiteral("%Pbpm"));
    } else if (is("textzone_general_text_deck")) {
        zone->replace_text(QStringLiteral("general"), QStringLiteral("bpm"));
    } else if (is("textzone_mixer_deck_number")) {
        zone->replace_text(QStringLiteral("1234"), QStringLiteral("1"));
    }
}

// Elements that show nothing of their own: the invisible pitch slider, the
// sampler pad whose face is its panel's, and a picker button until its
// drop-down is built.
bool drawsNothingOfItsOwn(const dj::test::Exhibit &exhibit)
{
    const QString name = exhibit.caption;
    if (name == QLatin1String("deck_pitch_slider_hidden") || name == QLatin1String("sample_play_button"))
        return true;
    auto *button = qobject_cast<dj::view::button_view *>(exhibit.control);
    if (!button)
        return false;
    const int action = button->action();
    const bool picker = action == dj::UI_EFFECT_SELECT || action == dj::UI_SAMPLER_QUANTIZATION_SIZE
                        || action == dj::UI_SET_DECK_MODE || action == dj::UI_SET_NUMBER_OF_SAMPLER_PAGES;
    return picker && !button->findChild<QComboBox *>();
}

dj::AudioProp position(double value)
{
    dj::AudioProp prop;
    prop.position = value;
    return prop;
}

// What the engine would have reported by the time the picture is taken.
void feed(dj::test::SkinHarness &h)
{
    const QString track = QStringLiteral("/music/gallery.mp3");
    dj::test::loadAnalysedTrack(h, track, 124.5, 5);
    dj::AudioMediaInfo media;
    media.owner = 1;
    media.path = track;
    media.title = QStringLiteral("Night Drive (Extended Mix)");
    media.artist = QStringLiteral("The Gallery Band");
    media.duration = 372.0;
    media.bpm = 124.5f;
    media.keyResults.key = 5;
    media.waveform = dj::test::trackOverview();
    h.property(dj::AUDIO_MEDIA_INFO, 1, media);
    dj::AUDIOLength length;
    length.length = media.duration;
    h.property(dj::AUDIO_LENGTH, 1, length);
    dj::AudioSongPos positions;
    positions.deckPositions[0] = 140.0;
    h.engine.emitPositions(positions);
    dj::AudioCue cue;
    cue.path = track;
    cue.number = 1;
    cue.position = 32.5;
    cue.name = QStringLiteral("Drop");
    h.property(dj::AUDIO_CUE, 2, cue);
    dj::AudioRecord recording;
    recording.running = 1;
    h.property(dj::AUDIO_RECORD, 0, recording);
    dj::control_value totals;
    totals.kind = dj::CV_STRING;
    totals.text = QStringLiteral("1284 tracks, 3 days 14:02:11");
    h.hub.receive_action(dj::UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION, 0, totals);
    h.property(dj::AUDIO_CROSSFADER, 0, position(16383));
    h.property(dj::AUDIO_DECK_VOLUME, 1, position(26000));
    h.property(dj::AUDIO_GAIN, 1, position(20000));
    h.property(dj::AUDIO_MASTER_VOLUME, 0, position(24000));
    h.property(dj::AUDIO_HEADPHONE_VOLUME, 0, position(12000));
    dj::test::feedLevelsAndProgress(h);
}

} // namespace

TEST(CatalogueGallery, EveryElementIsDrawnWholeAndUnclipped)
{
    // The browser element's lists open the library, in a home of the test's own.
    dj::test::TempHome home;
    dj::test::LibraryShutdown library;
    dj::view::installFontSubstitutes();
    Gallery g(kColumns);
    for (const dj::test::CatalogueFamily &family : dj::test::allCatalogues()) {
        g.section(QString::fromLatin1(family.title));
        for (const CatalogueElement &element : *family.elements) {
            QWidget *built = element.create(g.parent());
            asItsPanelLeavesIt(element, built);
            const QSize size = dj::test::catalogueSize(element, built);
            g.add(QString::fromLatin1(element.name), built, size, (size.width() + kCellWidth - 1) / kCellWidth);
        }
    }
    g.connectViews();
    // The browser panel's announcements of its own (empty) lists would replace
    // the totals the gallery shows: it is drawn, not heard.
    if (auto *browser = g.parent()->findChild<dj::view::browser_view *>())
        QObject::disconnect(browser, &dj::view::browser_view::do_action, nullptr, nullptr);
    feed(g.harness);

    const QImage shot =
        g.showAndSave(QStringLiteral("Catalogue gallery"),
                      qEnvironmentVariable("QUAVEX_CATALOGUE_GALLERY_PNG",
                                           QStringLiteral(QUAVEX_CATALOGUE_GALLERY_DEFAULT_PNG)));
    g.expectDrawnWhole(shot, drawsNothingOfItsOwn);
}
