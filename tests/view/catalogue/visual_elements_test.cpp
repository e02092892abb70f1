/*
 * Builds visual elements under one parent widget and checks each against a row of expected values.
 * A row carries a factory, so a single loop can create unrelated classes through the same base
 * pointer and run the same checks on them. The elements stay parented to the panel, which deletes
 * them when the test ends. After the loop, a separate wheel is moved to another deck to check that
 * its channel follows.
 */
#include "tests/view/skin_harness.h"
#include "view/catalogue/visual_elements.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dj::view::visual_view;

namespace {

struct Expected
{
    const char *element;
    // Hides the concrete class behind one signature, so different element types fit in one array.
    std::function<visual_view *(QWidget *)> make;
    int kind;
    int source;
    int channel;
    int orientation;
    int direction;
    bool shown;
    int frames;        // frames of a frame list, -1 for other kinds
    bool vectorImage;  // a bar drawn from its vector image
};

template<typename Element>
std::function<visual_view *(QWidget *)> maker()
{
    // The parent takes ownership, so callers must not delete the result; a null parent would leave
    // it unowned.
    return [](QWidget *parent) { return new Element(parent); };
}

} // namespace

// Each element builds from its parent alone and reads its fixed string as its panel expects.
TEST(VisualElements, EachElementBuildsAndReadsItsDefinition)
{
    using namespace dj::view;
    const Expected cases[] = {
        {"progress_visual", maker<progress_visual>(), visual_view::Linear, visual_view::Progress, 0,
         visual_view::Horizontal, visual_view::Up, true, -1, false},
        {"visual_battery_title", maker<visual_battery_title>(), visual_view::Linear, visual_view::Battery, 0,
         visual_view::Horizontal, visual_view::Up, true, -1, true},
        {"visual_cpu_title", maker<visual_cpu_title>(), visual_view::Linear, visual_view::Cpu, 0,
         visual_view::Horizontal, visual_view::Up, true, -1, true},
        {"visual_level_left_title", maker<visual_level_left_title>(), visual_view::Linear, visual_view::LevelLeft, 0,
         visual_view::Horizontal, visual_view::Up, true, -1, true},
        {"visual_level_right_title", maker<visual_level_right_title>(), visual_view::Linear, visual_view::LevelRight,
         0, visual_view::Horizontal, visual_view::Up, true, -1, true},
        {"visual_level_mixer", maker<visual_level_mixer>(), visual_view::Linear, visual_view::Level, 1,
         visual_view::Vertical, visual_view::Up, true, -1, true},
        {"visual_deck_cue_loop", maker<visual_deck_cue_loop>(), visual_view::Custom, visual_view::CueLoopOnoff, 0,
         visual_view::Horizontal, visual_view::DirectionNone, false, 27, false},
        {"album_art_deck", maker<album_art_deck>(), visual_view::Custom, visual_view::AlbumArt, 1,
         visual_view::ProgressOrientation, visual_view::DirectionNone, true, 1, false},
        {"wheel_deck", maker<wheel_deck>(), visual_view::Rotation, visual_view::RotationSource, 1,
         visual_view::ProgressOrientation, visual_view::DirectionNone, true, -1, false},
        // Its source word is none of the table's: the sampler deck binds the source.
        {"sampler_loop_mode", maker<sampler_loop_mode>(), visual_view::Custom, visual_view::SourceNone, 1,
         visual_view::ProgressOrientation, visual_view::DirectionNone, true, 6, false},
    };
    // Constructed before the panel and therefore destroyed after it, so it outlives the widgets.
    dj::test::SkinHarness harness;
    QWidget panel;
    for (const Expected &e : cases) {
        SCOPED_TRACE(e.element);
        visual_view *view = e.make(&panel);
        EXPECT_NE(dynamic_cast<skin_visuals *>(view), nullptr);
        // Qt reports the nearest class that has its own meta-object, so this fails if an element
        // class gains Q_OBJECT.
        EXPECT_STREQ(view->metaObject()->className(), "dj::view::visual_view");
        EXPECT_EQ(view->parentWidget(), &panel);
        EXPECT_EQ(view->kind(), e.kind);
        EXPECT_EQ(view->source(), e.source);
        EXPECT_EQ(view->channel(), e.channel);
        EXPECT_EQ(view->orientation(), e.orientation);
        EXPECT_EQ(view->direction(), e.direction);
        // The panel is never shown, so isVisible() would be false for each element; isHidden()
        // singles out one that was itself hidden, such as visual_deck_cue_loop.
        EXPECT_EQ(view->isHidden(), !e.shown);
        // A row with -1 skips the count, while album_art_deck must report exactly 1.
        if (e.frames >= 0) {
            EXPECT_EQ(view->frame_count(), e.frames);
        }
        EXPECT_EQ(view->has_vector_image(), e.vectorImage);
    }
    // A panel serving another deck retargets the element.
    wheel_deck wheel(&panel);
    // Starts from channel 1, as its table row shows, so reading 3 proves the change.
    wheel.set_deck(3);
    EXPECT_EQ(wheel.channel(), 3);
    EXPECT_EQ(wheel.background(), QColor(QStringLiteral("#1f1f1f")));
}
