// The effects page: its tree of the configuration's effects, creating,
// renaming and taking out effects, the controls of a single effect, its filter
// tabs, the text under its first pot and a double effect's deck commands; and
// that every edit reaches the configuration's effects and the decks' copies.

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/effects/deck_effect_widget.h"
#include "settings/effects/filter_tab_widget.h"
#include "settings/effects/select_effect_param_text.h"
#include "settings/effects/settings_effects.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/settings/effects/popup_answers.h"
#include "tests/support/temp_home.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace dj {
namespace {

using audio::CAudioDoubleEffect;
using audio::CAudioEffectZPEffect;
using audio::EffectConfig;
using audio::EffectText;
using audio::IAudioEffect;
using audio::settings_effects;
using audio::ZPFilterBase;

// Each test gets its own home, configuration and page. The helpers drive the page through its
// named widgets, as a user would, while the expectations read the configuration's effects
// directly.
class EffectsPage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The page goes first because it was built on a plain pointer to the configuration. A test
        // that has already reset either one is fine, as resetting an empty pointer does nothing.
        // The settings are closed here, while the temporary home still exists.
        page.reset();
        config.reset();
        settings_manager::save_and_close();
    }

    template <typename T>
    T *control(const char *name)
    {
        // Searches the whole page by object name. A missing widget is reported and null returned,
        // so the caller crashes after the message.
        auto *widget = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTreeWidget *tree() { return control<QTreeWidget>("_customFilterTreeWidget"); }
    FilterTabWidget *tabs() { return control<FilterTabWidget>("tabWidget"); }
    QWidget *shown(const char *name) { return control<QWidget>(name); }
    // Asks isHidden() because the tests never show the page itself: isVisible() would be false for
    // every widget, whereas isHidden() still tells whether the page has hidden this one.
    bool isShown(const char *name) { return !shown(name)->isHidden(); }

    // The tree item that shows `effect`.
    QTreeWidgetItem *itemOf(const IAudioEffect *effect)
    {
        // Walks nested items too, so the chains under a double effect are found. It compares
        // addresses alone and does not look into `effect`.
        for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).value<IAudioEffect *>() == effect)
                return *it;
        }
        // Null is an expected answer: the removal tests use it to show that an item is gone.
        return nullptr;
    }
    void select(const IAudioEffect *effect)
    {
        QTreeWidgetItem *item = itemOf(effect);
        // Leaves just this helper when it fails; the test itself goes on with the old selection.
        ASSERT_NE(item, nullptr);
        tree()->setCurrentItem(item);
    }
    // Creates an effect through the page's menu; the effect selected after.
    IAudioEffect *create(const char *entry = "Create effect")
    {
        // Queued before the click, since the open menu holds the click until an entry is picked.
        test::chooseInNextMenu(QString::fromLatin1(entry));
        control<QPushButton>("_createEffectPushButton")->click();
        // New effects are appended, so the last one is the new one. If the menu was dismissed this
        // is an older effect, and such a caller must ignore the result.
        return config->getEffect(config->count() - 1);
    }
    // The cast yields null if the last effect is a double one, that is, if nothing single was
    // created.
    CAudioEffectZPEffect *createSingle() { return qobject_cast<CAudioEffectZPEffect *>(create()); }
    CAudioDoubleEffect *createDouble() { return qobject_cast<CAudioDoubleEffect *>(create("Create double effect")); }
    void addFilter(const char *name)
    {
        test::chooseInNextMenu(QString::fromLatin1(name));
        // The "+" button in the tab widget's corner opens the filter menu. It acts on the effect
        // selected in the tree, so select() or create() must come first.
        static_cast<QPushButton *>(tabs()->cornerWidget(Qt::TopRightCorner))->click();
    }
    QStringList filterNames(const CAudioEffectZPEffect *effect)
    {
        QStringList names;
        // In chain order, to be compared with tabTitles(), which reads the tabs from left to
        // right.
        for (ZPFilterBase *filter : effect->getFilters())
            names << filter->GetName();
        return names;
    }
    QStringList tabTitles()
    {
        QStringList titles;
        for (int i = 0; i < tabs()->count(); ++i)
            titles << tabs()->tabText(i);
        return titles;
    }
    QList<DeckEffectWidget *> rows() { return page->findChildren<DeckEffectWidget *>(); }

    // Declared first so that it is set up before the configuration and destroyed after it; moving
    // it below would build the configuration with the user's real home.
    test::TempHome home;
    std::unique_ptr<EffectConfig> config = std::make_unique<EffectConfig>();
    std::unique_ptr<settings_effects> page = std::make_unique<settings_effects>(config.get());
};

TEST_F(EffectsPage, TheTreeListsTheConfigurationInOrder)
{
    // The two roots have fixed places, singles at 0 and doubles at 1, and other tests reach them
    // by these indices.
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    QTreeWidgetItem *singles = tree()->topLevelItem(0);
    QTreeWidgetItem *doubles = tree()->topLevelItem(1);
    EXPECT_EQ(singles->text(0), QStringLiteral("Effects"));
    EXPECT_EQ(doubles->text(0), QStringLiteral("Double effects"));
    EXPECT_EQ(singles->type(), settings_effects::EffectsRoot);
    EXPECT_EQ(doubles->type(), settings_effects::DoubleEffectsRoot);
    // Without entries in both branches the loop below would pass while checking nothing.
    ASSERT_GT(singles->childCount(), 0);
    ASSERT_GT(doubles->childCount(), 0);
    // One counter per branch: the configuration mixes both kinds in one list, while the tree
    // splits them and keeps the relative order.
    int single = 0;
    int twin = 0;
    // getEffect() returns null past the end, which stops the loop.
    for (int index = 0; IAudioEffect *effect = config->getEffect(index); ++index) {
        SCOPED_TRACE(effect->getName().toStdString());
        if (auto *pair = qobject_cast<CAudioDoubleEffect *>(effect)) {
            QTreeWidgetItem *item = doubles->child(twin++);
            EXPECT_EQ(item->type(), settings_effects::DoubleEffect);
            EXPECT_EQ(item->text(0), effect->getName());
            EXPECT_TRUE(item->isExpanded());
            ASSERT_EQ(item->childCount(), 2);
            // Child 0 is the left chain and child 1 the right one, and each item carries its own
            // effect pointer.
            EXPECT_EQ(item->child(0)->data(0, Qt::UserRole).value<IAudioEffect *>(), pair->leftEffect());
            EXPECT_EQ(item->child(1)->data(0, Qt::UserRole).value<IAudioEffect *>(), pair->rightEffect());
            EXPECT_EQ(item->child(0)->type(), settings_effects::EffectChain);
        } else {
            QTreeWidgetItem *item = singles->child(single++);
            EXPECT_EQ(item->type(), settings_effects::SingleEffect);
            EXPECT_EQ(item->data(0, Qt::UserRole).value<IAudioEffect *>(), effect);
        }
    }
    // Catches surplus items, which the loop does not see.
    EXPECT_EQ(singles->childCount(), single);
    EXPECT_EQ(doubles->childCount(), twin);
    // Nothing is selected in a new page, so the details stay hidden.
    EXPECT_FALSE(isShown("_detailWidget"));
}

TEST_F(EffectsPage, NewEffectsTakeTheFirstFreeNumber)
{
    QSignalSpy added(config.get(), &EffectConfig::customEffectListElementAdded);
    const int before = config->count();
    IAudioEffect *first = createSingle();
    IAudioEffect *second = createSingle();
    // Guards the dereferences below, as createSingle() can return null.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getName(), QStringLiteral("Custom effect 1"));
    EXPECT_EQ(second->getName(), QStringLiteral("Custom effect 2"));
    EXPECT_EQ(config->count(), before + 2);
    // One signal per effect, so a listener does not copy an effect twice.
    EXPECT_EQ(added.count(), 2);
    // The new effect is listed and selected.
    EXPECT_EQ(tree()->currentItem(), itemOf(second));
    EXPECT_EQ(control<QLineEdit>("_currentEffectName")->text(), QStringLiteral("Custom effect 2"));

    // Once the first carries another name, its number is free again.
    select(first);
    // Renaming through the line edit leaves just "Custom effect 2" in use, so the next number is 1
    // and not 3.
    control<QLineEdit>("_currentEffectName")->setText(QStringLiteral("Renamed"));
    EXPECT_EQ(createSingle()->getName(), QStringLiteral("Custom effect 1"));
    // Double effects are numbered on their own, starting at 1 although single effects already use
    // that number.
    EXPECT_EQ(createDouble()->getName(), QStringLiteral("Custom double effect 1"));
    EXPECT_EQ(createDouble()->getName(), QStringLiteral("Custom double effect 2"));

    // A dismissed menu creates nothing.
    const int count = config->count();
    create("");
    EXPECT_EQ(config->count(), count);
}

TEST_F(EffectsPage, ATakenOrBlankNameIsIgnored)
{
    IAudioEffect *first = createSingle();
    IAudioEffect *second = createSingle();
    // Created after the two effects, so it counts nothing but what the name line causes.
    QSignalSpy edited(config.get(), &EffectConfig::customEffectEdit);
    select(second);
    auto *name = control<QLineEdit>("_currentEffectName");
    const QString builtIn = config->getEffect(0)->getName();
    // Names of other effects, and blank ones, are refused.
    for (const QString &taken : {first->getName(), builtIn, QString(), QStringLiteral("  ")}) {
        // Each text differs from the one before, so the line emits its change signal every time
        // and each refusal is really tried.
        name->setText(taken);
        EXPECT_EQ(second->getName(), QStringLiteral("Custom effect 2"));
        EXPECT_EQ(itemOf(second)->text(0), QStringLiteral("Custom effect 2"));
        // The line keeps what was typed.
        EXPECT_EQ(name->text(), taken);
    }
    // Four refusals, no edit signal: the decks' copies are not told of a name that was not taken.
    EXPECT_EQ(edited.count(), 0);

    name->setText(QStringLiteral("Wobble"));
    EXPECT_EQ(second->getName(), QStringLiteral("Wobble"));
    EXPECT_EQ(itemOf(second)->text(0), QStringLiteral("Wobble"));
    // The accepted name is reported once, with the effect itself as the argument.
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<IAudioEffect *>(), second);
}

TEST_F(EffectsPage, ANewEffectShowsTheDefaults)
{
    // Creating also selects, which is why the controls can be read at once.
    createSingle();
    EXPECT_TRUE(isShown("_detailWidget"));
    EXPECT_TRUE(isShown("_effectConfigWidget"));
    EXPECT_FALSE(isShown("_doubleEffectConfigWidget"));
    EXPECT_TRUE(control<QCheckBox>("_allwaysEnabledCheckBox")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("_hiddenCheckBox")->isChecked());
    EXPECT_EQ(control<QComboBox>("_priorityComboBox")->currentIndex(), 0);
    // Both times start at 1000, a value the time tests elsewhere move away from.
    EXPECT_EQ(control<QSpinBox>("_effectOnTransitionTimeSpinBox")->value(), 1000);
    EXPECT_EQ(control<QSpinBox>("_effectOffTransitionTimeSpinBox")->value(), 1000);
    EXPECT_TRUE(control<QGroupBox>("_smoothGroupBox")->isChecked());
    EXPECT_EQ(control<QSlider>("_smoothingHorizontalSlider")->value(), 0);
    // Shown while no parameter supplies the text under the first pot.
    EXPECT_EQ(control<QPushButton>("_param1TextButton")->text(), QStringLiteral("none"));
    EXPECT_EQ(tabs()->count(), 0);
    for (const char *spin : {"_effectOnTransitionTimeSpinBox", "_effectOffTransitionTimeSpinBox"}) {
        // Negative times are allowed, down to the same distance as positive ones.
        EXPECT_EQ(control<QSpinBox>(spin)->minimum(), -30000);
        EXPECT_EQ(control<QSpinBox>(spin)->maximum(), 30000);
    }
}

TEST_F(EffectsPage, WhatEachKindOfItemShows)
{
    CAudioDoubleEffect *pair = createDouble();
    // A double effect: its name and its deck commands only.
    EXPECT_EQ(control<QLineEdit>("_currentEffectName")->text(), pair->getName());
    EXPECT_TRUE(isShown("_detailWidget"));
    EXPECT_FALSE(isShown("_effectConfigWidget"));
    EXPECT_TRUE(isShown("_doubleEffectConfigWidget"));
    // One of its chains: the single-effect controls of that chain.
    pair->rightEffect()->setOnTransitionTime(250);
    // The time was set on the effect directly, so seeing 250 in the control proves that selecting
    // an item reads the effect afresh.
    select(pair->rightEffect());
    EXPECT_EQ(control<QLineEdit>("_currentEffectName")->text(), pair->rightEffect()->getName());
    EXPECT_TRUE(isShown("_effectConfigWidget"));
    EXPECT_FALSE(isShown("_doubleEffectConfigWidget"));
    EXPECT_EQ(control<QSpinBox>("_effectOnTransitionTimeSpinBox")->value(), 250);
    // A top-level item or none: nothing.
    for (QTreeWidgetItem *item : {tree()->topLevelItem(0), static_cast<QTreeWidgetItem *>(nullptr)}) {
        tree()->setCurrentItem(item);
        EXPECT_FALSE(isShown("_detailWidget"));
    }
}

TEST_F(EffectsPage, LoadingWritesNothingAndEachEditWritesOnce)
{
    // Two effects are needed, because the test for silent loading switches from one to the other.
    CAudioEffectZPEffect *effect = createSingle();
    CAudioEffectZPEffect *other = createSingle();
    // Values that differ from every control's state on the other effect.
    effect->setAllwayEnabled(false);
    effect->setHidden(true);
    effect->setPriorityLevel(1);
    effect->setOnTransitionTime(-30000);
    effect->setOffTransitionTime(30000);
    effect->setSmoothingEnabled(false);
    // The slider has 10000 steps to the whole: 0.25 shows as 2500, and 5000 writes 0.5.
    effect->setSmoothFactor(0.25f);

    const auto find = [this](const char *name) { return page->findChild<QWidget *>(QString::fromLatin1(name)); };
    // Entry i of this table belongs to spy i below, so a new control must be added to both lists
    // at the same place.
    const struct
    {
        const char *name;
        std::function<void()> edit;
        // Tells whether the effect itself has the new value, so a signal without a stored change
        // fails too.
        std::function<bool()> applied;
    } edits[] = {
        {"always enabled", [&] { static_cast<QCheckBox *>(find("_allwaysEnabledCheckBox"))->click(); },
         [&] { return effect->isAllwayEnabled(); }},
        {"hidden", [&] { static_cast<QCheckBox *>(find("_hiddenCheckBox"))->click(); },
         [&] { return !effect->isHidden(); }},
        {"priority", [&] { static_cast<QComboBox *>(find("_priorityComboBox"))->setCurrentIndex(0); },
         [&] { return effect->priorityLevel() == 0; }},
        {"on time", [&] { static_cast<QSpinBox *>(find("_effectOnTransitionTimeSpinBox"))->setValue(20); },
         [&] { return effect->getOnTransitionTime() == 20; }},
        {"off time", [&] { static_cast<QSpinBox *>(find("_effectOffTransitionTimeSpinBox"))->setValue(-5); },
         [&] { return effect->getOffTransitionTime() == -5; }},
        {"smoothing", [&] { static_cast<QGroupBox *>(find("_smoothGroupBox"))->setChecked(true); },
         [&] { return effect->isSmoothingEnabled(); }},
        {"smoothing factor", [&] { static_cast<QSlider *>(find("_smoothingHorizontalSlider"))->setValue(5000); },
         [&] { return effect->getSmoothFactor() == 0.5f; }},
    };
    // Connected after the setters above, whose signals would otherwise be counted as edits.
    QSignalSpy spies[] = {
        {effect, &CAudioEffectZPEffect::notifySetAllwayEnabled},
        {effect, &CAudioEffectZPEffect::notifySetHidden},
        {effect, &CAudioEffectZPEffect::notifySetPriority},
        {effect, &CAudioEffectZPEffect::notifySetOnTransitionTime},
        {effect, &CAudioEffectZPEffect::notifySetOffTransitionTime},
        {effect, &CAudioEffectZPEffect::notifySetSmoothingEnabled},
        {effect, &CAudioEffectZPEffect::notifySetSmoothFactor},
    };
    // Sums up the spies, so a control that also writes a neighbour's value is caught.
    const auto notified = [&] {
        int total = 0;
        for (QSignalSpy &spy : spies)
            total += spy.count();
        return total;
    };

    // `other` still has its defaults, so coming from there changes every control listed above. Had
    // the page taken such a change for a user's edit, a spy would have counted it.
    select(other);
    select(effect);
    EXPECT_EQ(notified(), 0);
    // The controls show the effect.
    EXPECT_FALSE(control<QCheckBox>("_allwaysEnabledCheckBox")->isChecked());
    // Both ends of the range arrive unclipped.
    EXPECT_EQ(control<QSpinBox>("_effectOnTransitionTimeSpinBox")->value(), -30000);
    EXPECT_EQ(control<QSpinBox>("_effectOffTransitionTimeSpinBox")->value(), 30000);
    EXPECT_EQ(control<QSlider>("_smoothingHorizontalSlider")->value(), 2500);

    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(edits[i].name);
        edits[i].edit();
        EXPECT_EQ(spies[i].count(), 1);
        // After edit i its own spy stands at 1 and the sum at i + 1: "priority" is i = 2, so three
        // signals in total. A double write or a stray one breaks the sum.
        EXPECT_EQ(notified(), int(i) + 1);
        EXPECT_TRUE(edits[i].applied());
    }
    // Cancel undoes nothing.
    page->revert_settings();
    // 20 was written by the "on time" edit. Edits go straight into the effect, so there is no
    // pending state for the page to drop.
    EXPECT_EQ(effect->getOnTransitionTime(), 20);
}

TEST_F(EffectsPage, EditsReachTheDecksCopies)
{
    CAudioEffectZPEffect *effect = createSingle();
    // Cloned before the edits, so whatever the copy shows at the end has reached it through its
    // link with the original.
    std::unique_ptr<IAudioEffect> copyOwner(effect->Clone());
    auto *copy = qobject_cast<CAudioEffectZPEffect *>(copyOwner.get());
    ASSERT_NE(copy, nullptr);
    select(effect);
    // A new effect has this box checked, so one click turns it off.
    control<QCheckBox>("_allwaysEnabledCheckBox")->click();
    control<QComboBox>("_priorityComboBox")->setCurrentIndex(1);
    control<QSpinBox>("_effectOffTransitionTimeSpinBox")->setValue(40);
    addFilter("Delay");
    addFilter("Phaser");
    // Delay, Phaser becomes Phaser, Delay; the copy has to follow the move as well as the two
    // additions.
    tabs()->tabBar()->moveTab(0, 1);
    EXPECT_FALSE(copy->isAllwayEnabled());
    EXPECT_EQ(copy->priorityLevel(), 1);
    EXPECT_EQ(copy->getOffTransitionTime(), 40);
    EXPECT_EQ(filterNames(copy), (QStringList{"Phaser", "Delay"}));
}

TEST_F(EffectsPage, TheFilterTabsFollowTheChain)
{
    CAudioEffectZPEffect *effect = createSingle();
    QStringList offered;
    // `offered` is filled while the menu is open and is complete once the click below returns.
    test::chooseInNextMenu(QStringLiteral("BitCrush"), &offered);
    static_cast<QPushButton *>(tabs()->cornerWidget(Qt::TopRightCorner))->click();
    QStringList expected = {"zplane"};
    const QStringList names = ZPFilterBase::filterNames();
    // The first fifteen names follow "zplane", then comes "Morvellan" with the next two. A filter
    // inserted in the name list shifts this split.
    expected << names.mid(0, 15) << QStringLiteral("Morvellan") << names.mid(15, 2);
    EXPECT_EQ(offered, expected);
    addFilter("Delay");
    addFilter("Phaser");
    addFilter("Gater");
    EXPECT_EQ(filterNames(effect), (QStringList{"BitCrush", "Delay", "Phaser", "Gater"}));
    EXPECT_EQ(tabTitles(), filterNames(effect));
    // The newest filter's tab becomes the current one, here the fourth.
    EXPECT_EQ(tabs()->currentIndex(), 3);
    // Each tab holds its filter's pane.
    for (int i = 0; i < tabs()->count(); ++i)
        EXPECT_EQ(tabs()->widget(i), effect->getFilters().at(i)->CreateSettingsPane(nullptr));

    // Starting from BitCrush, Delay, Phaser, Gater, the moves give Delay first, then the start
    // again, then Delay, Phaser, Gater, BitCrush, and with {3, 1} Delay, BitCrush, Phaser, Gater.
    // {2, 2} leaves that order as it is.
    const struct
    {
        int from, to;
    } moves[] = {{0, 1}, {1, 0}, {0, 3}, {3, 1}, {2, 2}};
    for (const auto &m : moves) {
        // Packs the move into one number for the failure message: {3, 1} reads 31.
        SCOPED_TRACE(m.from * 10 + m.to);
        tabs()->tabBar()->moveTab(m.from, m.to);
        EXPECT_EQ(filterNames(effect), tabTitles());
    }
    // Closing a tab takes its filter out of the chain.
    QStringList left = tabTitles();
    // Takes BitCrush out of the expected list, leaving Delay, Phaser, Gater.
    left.removeAt(1);
    // Emits the tab bar's own signal in place of a click on a close button.
    emit tabs()->tabBar()->tabCloseRequested(1);
    EXPECT_EQ(filterNames(effect), left);
    EXPECT_EQ(tabTitles(), left);

    // The selection shows the chain again later, in its order.
    select(createSingle());
    // The tabs of the earlier effect must not linger on one with an empty chain.
    EXPECT_EQ(tabs()->count(), 0);
    select(effect);
    EXPECT_EQ(tabTitles(), left);
}

TEST_F(EffectsPage, AFilterWithoutAPaneStillHasItsTab)
{
    CAudioEffectZPEffect *effect = createSingle();
    // Put into the chain directly, not through the page, so the two selections below are there to
    // rebuild the tabs from the chain.
    effect->addFilter(new test::ScriptedFilter);
    addFilter("Delay");
    select(createSingle());
    select(effect);
    EXPECT_EQ(tabTitles(), (QStringList{"Scripted", "Delay"}));
    // After Scripted is gone Delay moves to index 0, so the second request uses the same index and
    // empties the chain.
    emit tabs()->tabBar()->tabCloseRequested(0);
    EXPECT_EQ(filterNames(effect), QStringList{"Delay"});
    EXPECT_EQ(tabTitles(), QStringList{"Delay"});
    emit tabs()->tabBar()->tabCloseRequested(0);
    EXPECT_TRUE(effect->getFilters().isEmpty());
    EXPECT_EQ(tabs()->count(), 0);
}

TEST_F(EffectsPage, WithoutASingleEffectTheMenusChangeNothing)
{
    CAudioDoubleEffect *pair = createDouble();
    // The double effect itself is selected, not one of its chains, so there is no chain for the
    // picked filter to join.
    addFilter("BitCrush");
    EXPECT_TRUE(pair->leftEffect()->getFilters().isEmpty());
    EXPECT_EQ(tabs()->count(), 0);
    // A dismissed menu adds nothing either.
    CAudioEffectZPEffect *effect = createSingle();
    // An empty name closes the menu without picking an entry.
    addFilter("");
    EXPECT_TRUE(effect->getFilters().isEmpty());
}

TEST_F(EffectsPage, TheFirstPotsTextIsChosenFromTheMappedParameters)
{
    CAudioEffectZPEffect *effect = createSingle();
    auto *button = control<QPushButton>("_param1TextButton");
    // Without a mapped parameter only "No text" is offered.
    QStringList offered;
    // This answer just reads the options and leaves the dialog open; answerNextDialog() then
    // rejects it, so nothing is chosen.
    test::answerNextDialog<SelectEffectParamText>([&](SelectEffectParamText *dialog) {
        for (QRadioButton *option : dialog->findChildren<QRadioButton *>())
            offered << option->text();
    });
    button->click();
    EXPECT_EQ(offered, QStringList{"No text"});

    addFilter("Delay");
    addFilter("BitCrush");
    // BitCrush sits at index 1 behind Delay, which is where the leading 1 in the option ids below
    // comes from.
    ZPFilterBase *bitCrush = effect->getFilters().at(1);
    bitCrush->setParamMapping(1, 2);
    bitCrush->setParamMapping(1, 1);
    // Index 0 is the first pot. Both calls above must count for it, giving two parameters to
    // choose between.
    const QVector<int> mapped = bitCrush->getMappedParams(0);
    ASSERT_EQ(mapped.size(), 2);
    // An id is the filter's index and the parameter's, where the parameter is one less than the
    // mapped number: a mapped 3 in filter 1 gives "1;2".
    const QString wanted = QStringLiteral("1;%1").arg(mapped.at(1) - 1);

    // One offered choice as the dialog first showed it.
    struct Option
    {
        QString id;
        bool checked;
    };
    // Opens the dialog, notes its options, picks the one with `id` and presses OK. An id that is
    // not offered changes nothing, so OK then confirms what was checked.
    const auto choose = [&](const QString &id) {
        QVector<Option> seen;
        test::answerNextDialog<SelectEffectParamText>([&seen, id](SelectEffectParamText *dialog) {
            // All options are recorded before the click in the second loop, otherwise `checked`
            // would show the new choice and not the state the dialog opened with.
            const QList<QRadioButton *> options = dialog->findChildren<QRadioButton *>();
            for (QRadioButton *option : options)
                seen.append({option->property("paramID").toString(), option->isChecked()});
            for (QRadioButton *option : options) {
                if (option->property("paramID").toString() == id)
                    option->click();
            }
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("_okButton")), Qt::LeftButton);
        });
        button->click();
        return seen;
    };
    QVector<Option> seen = choose(wanted);
    // "No text" (checked: no source yet), then each parameter of the BitCrush mapped to the first pot.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.at(0).id, QStringLiteral("-1;-1"));
    EXPECT_TRUE(seen.at(0).checked);
    EXPECT_EQ(seen.at(1).id, QStringLiteral("1;%1").arg(mapped.at(0) - 1));
    EXPECT_EQ(seen.at(2).id, wanted);
    // The pair stored in the effect holds the same two numbers as the chosen id.
    EXPECT_EQ(effect->effectText(0), (EffectText{1, mapped.at(1) - 1}));
    EXPECT_EQ(button->text(), effect->GetParamText(0));
    EXPECT_FALSE(button->text().isEmpty());

    // The current source is checked when the dialog opens again; "No text" clears it.
    seen = choose(QStringLiteral("-1;-1"));
    ASSERT_EQ(seen.size(), 3);
    // Index 2 is the option picked the time before.
    EXPECT_TRUE(seen.at(2).checked);
    EXPECT_EQ(effect->effectText(0), EffectText());
    EXPECT_EQ(button->text(), QStringLiteral("none"));

    // Cancel changes nothing.
    effect->setCurrentEffectText(0, EffectText{1, mapped.at(0) - 1});
    test::answerNextDialog<SelectEffectParamText>([](SelectEffectParamText *dialog) {
        // Checks "No text" first, so that Cancel has a real change to throw away.
        dialog->findChildren<QRadioButton *>().first()->click();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("_cancelButton")), Qt::LeftButton);
    });
    button->click();
    EXPECT_EQ(effect->effectText(0), (EffectText{1, mapped.at(0) - 1}));
}

TEST_F(EffectsPage, ANewDeckCommandIsKeyOnTheStraightCurve)
{
    CAudioDoubleEffect *pair = createDouble();
    // Taken before the command is added, to show that the list reaches an existing copy.
    std::unique_ptr<IAudioEffect> copy(pair->Clone());
    QSignalSpy changed(pair, &IAudioEffect::configChanged);
    control<QPushButton>("_addDeckCommandPushButton")->click();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().at(0)->findChild<QComboBox *>()->currentText(), QStringLiteral("key"));
    EXPECT_TRUE(rows().at(0)->findChild<QRadioButton *>(QStringLiteral("_snapToCenterRadioButton"))->isChecked());
    const QVector<QPointF> straight = {QPointF(0, 0), QPointF(1, 1)};
    // The cast gives both elements one type for the braced list.
    for (IAudioEffect *effect : {static_cast<IAudioEffect *>(pair), copy.get()}) {
        const DeckEffectConfigList stored = effect->getDeckEffectConfigs();
        ASSERT_EQ(stored.size(), 1);
        // The number behind "key", the first entry of the command box.
        EXPECT_EQ(stored.at(0).action, 98);
        EXPECT_EQ(stored.at(0).curve, straight);
        EXPECT_EQ(stored.at(0).option, 0);
    }
    // One click, one signal, even though command, curve and option are all filled in.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(EffectsPage, DeckCommandRowsEditTheDoubleEffectsList)
{
    CAudioDoubleEffect *pair = createDouble();
    auto *add = control<QPushButton>("_addDeckCommandPushButton");
    add->click();
    add->click();
    add->click();
    ASSERT_EQ(rows().size(), 3);
    // Index 3 is "bass", stored as 39.
    rows().at(1)->findChild<QComboBox *>()->setCurrentIndex(3);
    rows().at(2)->findChild<QRadioButton *>(QStringLiteral("_doNothingRadioButton"))->click();
    const auto actions = [&] {
        QVector<int> list;
        // Folds command and off behaviour into one number: 98 with 0 gives 980, 39 with 0 gives
        // 390, 98 with 1 gives 981. The loop variable hides the fixture's `config`.
        for (const DeckEffectConfig &config : pair->getDeckEffectConfigs())
            list << config.action * 10 + config.option;
        return list;
    };
    EXPECT_EQ(actions(), (QVector<int>{980, 390, 981}));

    // "X" takes the row out.
    rows().at(0)->findChild<QPushButton *>(QStringLiteral("_removePushButton"))->click();
    // The removed row waits for its deferred deletion, and no event loop runs here to deliver it;
    // without this call rows() would still find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(actions(), (QVector<int>{390, 981}));

    // Another selection drops the rows; coming back shows the list again.
    select(createSingle());
    // Counted without flushing deferred deletions, so a change of selection must drop the rows at
    // once.
    EXPECT_EQ(rows().size(), 0);
    select(pair);
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows().at(0)->config().action, 39);
    EXPECT_EQ(rows().at(1)->config().option, 1);
    // Rebuilding the rows from the list must not write to it or add to it.
    EXPECT_EQ(actions(), (QVector<int>{390, 981}));
}

TEST_F(EffectsPage, TakingAnEffectOutKeepsItAliveWithThePage)
{
    IAudioEffect *effect = createSingle();
    QSignalSpy leaving(config.get(), &EffectConfig::customEffectListElementAboutToBeRemoved);
    // Turns null when the effect is destroyed, which tells at each stage whether it is still
    // alive.
    QPointer<IAudioEffect> watch(effect);
    select(effect);
    control<QPushButton>("_deleteEffectPushButton")->click();
    EXPECT_EQ(config->indexOfEffect(QStringLiteral("Custom effect 1")), -1);
    EXPECT_EQ(leaving.count(), 1);
    EXPECT_EQ(itemOf(effect), nullptr);
    ASSERT_FALSE(watch.isNull());
    // Once it is out of the configuration the page is its parent, so the pointer stays valid for
    // as long as the page lives.
    EXPECT_EQ(effect->parent(), page.get());

    // A built-in effect goes the same way; a top-level item stays.
    IAudioEffect *builtIn = config->getEffect(0);
    select(builtIn);
    control<QPushButton>("_deleteEffectPushButton")->click();
    EXPECT_EQ(itemOf(builtIn), nullptr);
    EXPECT_EQ(builtIn->parent(), page.get());
    // Item 1 is the "Double effects" root, which carries no effect to take out.
    tree()->setCurrentItem(tree()->topLevelItem(1));
    control<QPushButton>("_deleteEffectPushButton")->click();
    EXPECT_EQ(tree()->topLevelItemCount(), 2);

    // An effect the configuration no longer lists still loses its item.
    IAudioEffect *other = createSingle();
    ASSERT_TRUE(config->removeCustomEffect(other));
    // Removing it by hand leaves the effect without an owner, so the test takes it over.
    std::unique_ptr<IAudioEffect> owner(other);
    select(other);
    control<QPushButton>("_deleteEffectPushButton")->click();
    EXPECT_EQ(itemOf(other), nullptr);
    // The page must not adopt this one: it would then be deleted both by the page and by `owner`.
    EXPECT_EQ(other->parent(), nullptr);

    // Deletes the effects the page has taken over, before `owner` frees its own at the end of the
    // test.
    page.reset();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(EffectsPage, OkAnnouncesTheEffectsOnlyWithASelection)
{
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    // Nothing has been selected yet, so OK stays silent.
    page->save_settings();
    EXPECT_EQ(announced.count(), 0);
    // Creating selects the new effect, which is all that the second OK needs.
    createSingle();
    page->save_settings();
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toInt(), 2);
}

TEST_F(EffectsPage, TheConfigurationGoingTakesItsItemsAlong)
{
    CAudioEffectZPEffect *effect = createSingle();
    addFilter("Delay");
    // Destroyed while the page still stands on it, the reverse of the order in TearDown().
    config.reset();
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(tree()->topLevelItem(1)->childCount(), 0);
    EXPECT_FALSE(isShown("_detailWidget"));
    EXPECT_EQ(tabs()->count(), 0);
    // By now `effect` must not be dereferenced; itemOf() just compares its address with those in
    // the tree.
    EXPECT_EQ(itemOf(effect), nullptr);
    // The page stays usable, with nothing to act on.
    test::chooseInNextMenu(QStringLiteral("Create effect"));
    // If no menu opens, the queued pick finds no popup and returns without doing anything.
    control<QPushButton>("_createEffectPushButton")->click();
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);
}

} // namespace
} // namespace dj
