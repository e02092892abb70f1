/*
 * Checks the skin's SVG images and fonts against what the views expect of them. Two tests walk the
 * resource folder through vectorDocuments() and look at what each document holds. A third goes the
 * other way, from the hand-written kCatalogue to the documents, so a missing or misnamed image
 * shows up there. looksOf() turns a catalogue role into the element ids to look for, and
 * renderLook() draws one such element for comparison by pixels. The font test stands apart and
 * needs no image.
 */
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Ends in a slash because it serves both as the search root and as the prefix cut from a path:
// what is left must start with the name itself, as in "deck/top/cover.svg".
const QString kVectorFolder = QStringLiteral(":/ResSkin/res/res_skin/vectorial/");

// Every look a skin view may pick from a document.
const char *const kLookIds[] = {"normal",   "hover",           "pressed",   "selected", "selected_hover",
                                "selected_pressed", "selected1", "selected2", "shadow"};

// Documents drawn whole, as one picture.
const QStringList kPictures = {QStringLiteral("deck/top/cover"), QStringLiteral("misc/library_no_cover40px")};

// The program's vector images; the tests' own looks under "test/" are left out.
QStringList vectorDocuments()
{
    QStringList paths;
    QDirIterator it(kVectorFolder, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(kVectorFolder + QStringLiteral("test/")))
            paths.append(path);
    }
    // The iterator promises no order; sorting gives the failures a fixed one.
    paths.sort();
    return paths;
}

// Draws one element on a transparent image of the view box's size, at the place the element has in
// the document. Without the bounds argument the renderer would stretch the element over the whole
// image. An id the document lacks leaves the image transparent.
QImage renderLook(QSvgRenderer &renderer, const QString &id)
{
    QImage image(renderer.viewBox().size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the fill two renderings of the same look
    // could differ.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, id, renderer.boundsOnElement(id));
    return image;
}

// Compares the four edges, not the size, so a look of the right size in the wrong place fails too.
// An edge may be off by less than 0.01: 0 against 0.005 passes, 0 against 0.02 does not.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return qAbs(a.left() - b.left()) < 0.01 && qAbs(a.top() - b.top()) < 0.01 && qAbs(a.right() - b.right()) < 0.01
        && qAbs(a.bottom() - b.bottom()) < 0.01;
}

// The role decides, through looksOf(), which element ids an image must have. Further ids are
// accepted, except that the catalogue test rejects "selected" in a Push image.
enum class Role {
    Push,       // normal, hover, pressed
    Toggle,     // lights on engine reports: also the three selected looks
    Blinking,   // a toggle that also blinks in two phases
    PickerFace, // the face of a drop-down: normal, hover, selected
    Track,      // a slider's groove: normal
    LitTrack,   // a groove whose lit part shows: normal and selected
    Thumb,      // a slider's handle: normal, hover, pressed and the pick-up ghost
    Picture,    // a still picture (a logo, a knob's face): normal only
};

// Width and height are compared exactly with the integer view box, so a document redrawn at twice
// the size fails even when its proportions are right.
struct CatalogueImage
{
    // Handed to hasVectorImage() and vectorImagePath() as it stands, without the folder or ".svg".
    const char *name;
    int width;
    int height;
    Role role;
};

// The images the button, slider and logo strings name, at the size each control has in the window.
const CatalogueImage kCatalogue[] = {
    {"rec/rec", 18, 18, Role::Toggle},
    {"title/midi", 22, 20, Role::Toggle},
    {"title/window_view", 24, 24, Role::Push},
    {"title/settings", 24, 24, Role::Push},
    {"title/help", 24, 24, Role::Push},
    {"title/help_notif", 24, 24, Role::Push},
    {"waveform/zoom_in", 22, 22, Role::Push},
    {"waveform/zoom_reset", 22, 22, Role::Push},
    {"waveform/zoom_out", 22, 22, Role::Push},
    {"fx/deck_1small", 15, 15, Role::Toggle},
    {"fx/deck_2small", 15, 15, Role::Toggle},
    {"fx/deck_3small", 15, 15, Role::Toggle},
    {"fx/deck_4small", 15, 15, Role::Toggle},
    {"fx/deck_Msmall", 32, 15, Role::Toggle},
    {"mixer/mixer_check_box_green", 46, 11, Role::Toggle},
    {"mixer/mixer_check_box_red", 46, 11, Role::Toggle},
    {"mixer/mixer_check_box", 11, 11, Role::Toggle},
    {"mixer/cue_btn", 39, 22, Role::Toggle},
    {"buttons/mixer_link_right", 13, 12, Role::Toggle},
    {"buttons/mixer_link_left", 13, 12, Role::Toggle},
    {"fx/macrofx_set", 13, 13, Role::Toggle},
    {"fx/on_toggle_btn", 34, 18, Role::Toggle},
    {"deck/loop_arrow_back", 20, 20, Role::Push},
    {"deck/loop_arrow_next", 20, 20, Role::Push},
    {"deck/key", 36, 22, Role::Toggle},
    {"deck/top/master", 65, 18, Role::Toggle},
    {"deck/top/master_small", 18, 18, Role::Toggle},
    {"deck/top/sync", 50, 18, Role::Blinking},
    {"deck/top/sync_small", 18, 18, Role::Blinking},
    {"deck/top/deck1", 29, 42, Role::PickerFace},
    {"deck/top/deck2", 29, 42, Role::PickerFace},
    {"deck/top/deck3", 29, 42, Role::PickerFace},
    {"deck/top/deck4", 29, 42, Role::PickerFace},
    {"deck/arrow_loop", 12, 9, Role::PickerFace},
    {"deck/edit/left_fast", 30, 30, Role::Push},
    {"deck/edit/left_slow", 30, 30, Role::Push},
    {"deck/edit/right_slow", 30, 30, Role::Push},
    {"deck/edit/right_fast", 30, 30, Role::Push},
    {"deck/edit/set_downbeat", 30, 30, Role::Toggle},
    {"deck/edit/reanalyse", 30, 30, Role::Push},
    {"deck/edit/undo", 30, 30, Role::Push},
    {"deck/edit/shrink", 30, 30, Role::Push},
    {"deck/edit/expand", 30, 30, Role::Push},
    {"deck/edit/tap", 62, 30, Role::Toggle},
    {"deck/edit/double", 30, 30, Role::Push},
    {"deck/edit/half", 30, 30, Role::Push},
    {"deck/loop_in", 16, 22, Role::Toggle},
    {"deck/loop_out", 24, 22, Role::Toggle},
    {"deck/loop_on_off", 41, 22, Role::Toggle},
    {"deck/cue_btn", 41, 22, Role::Toggle},
    {"deck/play", 41, 22, Role::Toggle},
    {"deck/slip", 36, 22, Role::Toggle},
    {"deck/Q_deck", 36, 22, Role::Toggle},
    {"deck/sampler/q", 21, 22, Role::Toggle},
    {"deck/sampler/page", 20, 20, Role::Toggle},
    {"deck/sampler/edit", 21, 22, Role::Push},
    {"deck/sampler/save", 21, 22, Role::Push},
    {"deck/sampler/export", 21, 22, Role::Push},
    {"deck/close_tab", 16, 16, Role::Push},
    {"deck/arrow_next", 7, 7, Role::Toggle},
    {"deck/arrow_back", 7, 7, Role::Toggle},
    {"mixer/slider_crossfader", 121, 28, Role::Track},
    {"mixer/thumb_crossfader", 12, 28, Role::Thumb},
    {"mixer/slider_mixer", 28, 200, Role::LitTrack},
    {"mixer/thumb", 28, 14, Role::Thumb},
    {"deck/pitch_slider", 28, 101, Role::Track},
    {"fx/bg_slider_range", 126, 16, Role::LitTrack},
    {"fx/thumb_slider_range", 8, 16, Role::Thumb},
    {"deck/sampler/vol_slider", 200, 8, Role::LitTrack},
    {"deck/sampler/thumb_vol", 8, 8, Role::Thumb},
    {"deck/sampler/no_selector", 36, 20, Role::PickerFace},
    {"left_pot/2d_equalizer_potentiometer_left", 28, 32, Role::Picture},
    {"eq_pot/2d_equalizer_potentiometer_center", 28, 32, Role::Picture},
    {"sliders/effects_slider", 28, 32, Role::Picture},
    {"title/logo", 75, 15, Role::Picture},
    {"mixer/headphones", 24, 24, Role::Picture},
    {"misc/logo_splash", 200, 60, Role::Picture},
    {"deck/edit/keyboard", 62, 30, Role::Picture},
    {"deck/external_source_icon", 88, 88, Role::Picture},
    {"fx/fx1", 34, 44, Role::Picture},
    {"fx/fx2", 34, 44, Role::Picture},
};

QStringList looksOf(Role role)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a role is added.
    switch (role) {
    case Role::Push:
        return {"normal", "hover", "pressed"};
    case Role::Toggle:
        return {"normal", "hover", "pressed", "selected", "selected_hover", "selected_pressed"};
    case Role::Blinking:
        return {"normal", "hover", "pressed", "selected", "selected_hover", "selected_pressed", "selected1",
                "selected2"};
    case Role::PickerFace:
        return {"normal", "hover", "selected"};
    case Role::Track:
    case Role::Picture:
        return {"normal"};
    case Role::LitTrack:
        return {"normal", "selected"};
    case Role::Thumb:
        return {"normal", "hover", "pressed", "shadow"};
    }
    // Reached only by a value outside the enum; the empty list would make the catalogue test ask
    // for no look at all.
    return {};
}

} // namespace

// A button draws each look into the look's own bounds and a slider renders its
// looks over the view box, so every look has to cover the whole document.
TEST(SkinArtwork, EveryVectorImageLoadsWithItsLooksOverTheWholeDocument)
{
    const QStringList paths = vectorDocuments();
    // Without this an unregistered resource folder would give an empty list, and the loop would
    // pass with nothing checked.
    ASSERT_FALSE(paths.isEmpty());
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer renderer(path);
        // A document that cannot be parsed ends the test here, since asking it for elements would
        // tell nothing more.
        ASSERT_TRUE(renderer.isValid());
        // Frame lists ("0", "1" ...) and whole pictures carry no looks.
        const QString name = path.mid(kVectorFolder.size()).chopped(4);
        // The name has lost the folder and the four characters of ".svg", which leaves the form
        // kPictures uses: "deck/top/cover". An element with the id "0" is what marks a document as
        // a frame list.
        if (!renderer.elementExists(QStringLiteral("0")) && !kPictures.contains(name)) {
            EXPECT_TRUE(renderer.elementExists(QStringLiteral("normal")));
        }
        // A lit look for hover or press needs the plain lit one beside it. The reverse is allowed:
        // picker faces and lit tracks have "selected" alone.
        if (renderer.elementExists(QStringLiteral("selected_hover"))
            || renderer.elementExists(QStringLiteral("selected_pressed"))) {
            EXPECT_TRUE(renderer.elementExists(QStringLiteral("selected")));
        }
        // The two blink phases come as a pair: both present or both absent passes, one alone
        // fails.
        EXPECT_EQ(renderer.elementExists(QStringLiteral("selected1")),
                  renderer.elementExists(QStringLiteral("selected2")));
        for (const char *id : kLookIds) {
            if (renderer.elementExists(id)) {
                // Measured against the fractional viewBoxF(), as the rounded viewBox() could hide
                // or invent a difference larger than the tolerance.
                EXPECT_TRUE(sameRect(renderer.boundsOnElement(id), renderer.viewBoxF()))
                    << id << " covers " << renderer.boundsOnElement(id).width() << "x"
                    << renderer.boundsOnElement(id).height();
            }
        }
    }
}

TEST(SkinArtwork, EachLookOfADocumentLooksDifferentFromItsNormalLook)
{
    for (const QString &path : vectorDocuments()) {
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer renderer(path);
        // A document without looks gives a blank reference here, and the loop below then finds
        // nothing to compare with it.
        const QImage normal = renderLook(renderer, QStringLiteral("normal"));
        for (const char *id : kLookIds) {
            if (qstrcmp(id, "normal") != 0 && renderer.elementExists(id)) {
                // Images are compared by their pixels, so one changed pixel is enough. This
                // catches a look copied from "normal" and left as it was.
                EXPECT_NE(renderLook(renderer, id), normal) << id;
            }
        }
    }
}

TEST(SkinArtwork, ButtonAndSliderImagesOfTheCatalogueHaveTheirLooksAtTheControlsSize)
{
    for (const CatalogueImage &image : kCatalogue) {
        const QString name = QString::fromLatin1(image.name);
        SCOPED_TRACE(image.name);
        // Ends the test at a name without an image, because a renderer without a document would
        // only repeat the failure for the size and the looks.
        ASSERT_TRUE(dj::view::hasVectorImage(name));
        QSvgRenderer renderer(dj::view::vectorImagePath(name));
        EXPECT_EQ(renderer.viewBox().size(), QSize(image.width, image.height));
        // For example "deck/top/sync" is Blinking and is asked for eight ids, while
        // "fx/bg_slider_range" is a LitTrack and is asked for two.
        for (const QString &id : looksOf(image.role))
            EXPECT_TRUE(renderer.elementExists(id)) << id.toStdString();
        // A push button that had a selected look would turn into a toggle.
        if (image.role == Role::Push) {
            EXPECT_FALSE(renderer.elementExists(QStringLiteral("selected")));
        }
    }
}

TEST(SkinFonts, FamiliesTheSkinsNameResolveToInstalledFonts)
{
    // Comes before the lookups, so that they run with the substitutes in place.
    dj::view::installFontSubstitutes();
    const struct
    {
        const char *asked;
        const char *resolved;
    } cases[] = {
        {"Roboto", "Roboto"},
        {"Open Sans", "Open Sans"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
    };
    // QFontInfo tells the family that was really matched, whereas QFont::family() would just give
    // back the name asked for.
    for (const auto &c : cases)
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(c.asked))).family(), QString::fromLatin1(c.resolved)) << c.asked;
}
