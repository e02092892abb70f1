// The effects page as the settings window shows it: a built-in effect with its
// filter tabs, a new effect without filters, a double effect with deck
// commands, the dialog that chooses the first pot's text and a deck command's
// curve editor, saved as pictures for a person to look at. Every text fits its
// control and every control lies inside its window.

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/curve_editor.h"
#include "audio/zpeffects/effect_config.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/settings_manager.h"
#include "settings/effects/deck_effect_widget.h"
#include "settings/effects/filter_tab_widget.h"
#include "settings/effects/select_effect_param_text.h"
#include "settings/effects/settings_effects.h"
#include "tests/settings/effects/popup_answers.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "view/skin/skin_definition.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace dj {
namespace {

using audio::EffectConfig;
using audio::IAudioEffect;
using audio::settings_effects;

// The shown labels and buttons whose text does not fit, and the shown
// controls that stick out of the page (or dialog).
QStringList misfits(QWidget &page)
{
    QStringList found;
    const QRect inside = page.rect();
    for (QWidget *widget : page.findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != &page || widget->size().isEmpty())
            continue;
        const QString name = widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className();
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        // Text stays empty for a widget that is neither a label nor a button, which gives an
        // advance of 0, so this comparison is about labels and buttons. The room counted is the
        // contents rectangle, inside the widget's margins.
        if (widget->fontMetrics().horizontalAdvance(text) > widget->contentsRect().width())
            found << name + QStringLiteral(" is narrower than its text");
        const QRect placed(widget->mapTo(&page, QPoint()), widget->size());
        // The exemption looks at the direct parent alone: it covers a scroll area's own viewport,
        // while a widget deeper in the scrolled content has another parent and is still compared
        // with the page.
        if (!inside.contains(placed) && !widget->parentWidget()->inherits("QAbstractScrollArea"))
            found << name + QStringLiteral(" sticks out");
    }
    return found;
}

class EffectsPageGallery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view::installFontSubstitutes();
        // As the settings window shows its pages.
        frame.setStyleSheet(QStringLiteral("background-color: black; color: white"));
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page.get());
        frame.setGeometry(0, 0, 1280, 960);
        frame.show();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    void TearDown() override
    {
        // The layout made the page a child of frame, yet the unique_ptr owns it. Deleting it here
        // takes it out of frame's children, and does so while the settings store is still open.
        page.reset();
        settings_manager::save_and_close();
    }

    // Each tree item carries its effect's pointer in column 0 under Qt::UserRole, and the iterator
    // also visits nested items. A null effect would match items that carry no pointer, so callers
    // check for null first. An effect missing from the tree leaves the selection as it was.
    void select(IAudioEffect *effect)
    {
        QTreeWidget *tree = page->findChild<QTreeWidget *>();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).value<IAudioEffect *>() == effect)
                tree->setCurrentItem(*it);
        }
    }
    IAudioEffect *effectWithFilters(int count)
    {
        // The walk ends at the first index for which getEffect gives null. Effects of another
        // class fail the cast and are passed over, so the result is the first single effect with
        // at least count filters.
        for (int index = 0; IAudioEffect *effect = config.getEffect(index); ++index) {
            auto *single = qobject_cast<audio::CAudioEffectZPEffect *>(effect);
            if (single && single->getFilters().size() >= count)
                return effect;
        }
        return nullptr;
    }
    void shoot(const char *file) { shoot(file, frame, *page); }
    static void shoot(const char *file, QWidget &window, QWidget &checked)
    {
        // The wait runs the event loop, so pending layout and paint events are handled before the
        // controls are measured and the picture is taken.
        QTest::qWait(50);
        EXPECT_EQ(misfits(checked), QStringList());
        const QImage image = test::screenShot(window);
        // A picture that cannot be written, for instance because the folder is missing, makes save
        // return false and fails the test.
        EXPECT_TRUE(image.save(QDir(QStringLiteral(QUAVEX_EFFECTS_PNG_DIR)).filePath(QString::fromLatin1(file))));
    }
    QPushButton *button(const char *name) { return page->findChild<QPushButton *>(QString::fromLatin1(name)); }

    // The order of these members matters: the home exists before the config and the page are made,
    // and destruction runs backwards, so the page goes before the frame that is its parent and the
    // config it points to.
    test::TempHome home;
    EffectConfig config;
    QWidget frame;
    std::unique_ptr<settings_effects> page = std::make_unique<settings_effects>(&config);
};

TEST_F(EffectsPageGallery, ASingleEffectWithItsFilterTabs)
{
    IAudioEffect *effect = effectWithFilters(2);
    ASSERT_NE(effect, nullptr);
    select(effect);
    shoot("effects_page_single.png");
    auto *tabs = page->findChild<FilterTabWidget *>();
    ASSERT_GE(tabs->count(), 2);
    // The "+" sits at the tab widget's top right, right of the last tab.
    QWidget *plus = tabs->cornerWidget(Qt::TopRightCorner);
    ASSERT_TRUE(plus->isVisible());
    // The 24 pixel square starts 22 pixels before the right edge: in a tab widget 600 wide it
    // begins at x 578 and reaches 2 pixels past the edge.
    EXPECT_EQ(plus->geometry(), QRect(tabs->width() - 22, 0, 24, 24));
    EXPECT_LT(tabs->tabBar()->geometry().right(), plus->x());
    EXPECT_GT(tabs->currentWidget()->height(), 200);
}

TEST_F(EffectsPageGallery, ANewEffectWithoutFilters)
{
    test::chooseInNextMenu(QStringLiteral("Create effect"));
    button("_createEffectPushButton")->click();
    // Nothing is selected by hand here: the page is expected to show the new effect as soon as the
    // click returns.
    auto *tabs = page->findChild<FilterTabWidget *>();
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_TRUE(tabs->cornerWidget(Qt::TopRightCorner)->isVisible());
    shoot("effects_page_empty.png");
}

TEST_F(EffectsPageGallery, ADoubleEffectWithDeckCommands)
{
    test::chooseInNextMenu(QStringLiteral("Create double effect"));
    button("_createEffectPushButton")->click();
    button("_addDeckCommandPushButton")->click();
    button("_addDeckCommandPushButton")->click();
    shoot("effects_page_double.png");
}

TEST_F(EffectsPageGallery, TheFirstPotsTextDialog)
{
    test::chooseInNextMenu(QStringLiteral("Create effect"));
    button("_createEffectPushButton")->click();
    test::chooseInNextMenu(QStringLiteral("BitCrush"));
    static_cast<QPushButton *>(page->findChild<FilterTabWidget *>()->cornerWidget(Qt::TopRightCorner))->click();
    // A newly created effect is expected at the end of the config, hence the index count() - 1.
    auto *effect = qobject_cast<audio::CAudioEffectZPEffect *>(config.getEffect(config.count() - 1));
    ASSERT_TRUE(effect && effect->getFilters().size() == 1);
    effect->getFilters().at(0)->setParamMapping(1, 1);
    effect->getFilters().at(0)->setParamMapping(1, 2);
    // The checks in the callback run only if the dialog opens, so without this flag a button that
    // opened nothing would pass unnoticed.
    bool shown = false;
    test::answerNextDialog<SelectEffectParamText>([&shown](SelectEffectParamText *dialog) {
        shown = true;
        EXPECT_EQ(dialog->findChildren<QRadioButton *>().size(), 3);
        // The lambda captures shown but not the fixture, so it needs the static shoot, with the
        // dialog as both the window pictured and the widget checked.
        shoot("effects_page_param_text.png", *dialog, *dialog);
    });
    button("_param1TextButton")->click();
    EXPECT_TRUE(shown);
}

TEST_F(EffectsPageGallery, ADeckCommandsCurveEditor)
{
    test::chooseInNextMenu(QStringLiteral("Create double effect"));
    button("_createEffectPushButton")->click();
    button("_addDeckCommandPushButton")->click();
    auto *row = page->findChild<DeckEffectWidget *>();
    ASSERT_NE(row, nullptr);
    // The two inner points rise to 0.7 and fall back to 0.4 between the ends (0, 0) and (1, 1), so
    // the drawn curve differs plainly from a straight line.
    row->setConfig({98, {QPointF(0, 0), QPointF(0.3, 0.7), QPointF(0.6, 0.4), QPointF(1, 1)}, 0});
    bool shown = false;
    test::answerNextDialog<audio::IntermediatePointsWidget>([&shown](audio::IntermediatePointsWidget *editor) {
        shown = true;
        editor->resize(640, 560);
        shoot("effects_page_curve_editor.png", *editor, *editor);
    });
    row->findChild<QPushButton *>(QStringLiteral("_intervalsButton"))->click();
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace dj
