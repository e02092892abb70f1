/*
 * Shows the effects of an EffectConfig as a tree and edits the selected one in place. Items below
 * the two roots carry a pointer to their effect; selecting one loads its values, filter tabs and
 * deck commands into the form, with m_loading set so that the form's signals do not write them
 * back. After that the slots look up the selected effect and change it at once, and saving only
 * announces it. The tabs mirror the order of the effect's filters and the deck command rows the
 * order of its configuration list, so both sides must change together.
 */
#include "settings/effects/settings_effects.h"

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_settings.h"
#include "common/dialog_styles.h"
#include "common/settings_category.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "settings/effects/deck_effect_widget.h"
#include "settings/effects/filter_tab_widget.h"
#include "settings/effects/select_effect_param_text.h"
#include "settings/window/page_button_style.h"
#include "view/popups/super_view.h"

#include "ui_settings_effects.h"

#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>

namespace dj::audio {

namespace {

// The filters the "+" menu offers, by their row in the filter name table:
// the first group, then the second.
constexpr int kFirstGroupFilters = 15;
// Rows 0 to 14 make up the first group and rows 15 and 16 the second; later rows of the table are
// not offered.
constexpr int kOfferedFilters = 17;

// The filter panes' sheet, with the rules of the page's own controls: the
// buttons, line edit, labels and check boxes, the smoothing slider, the filter
// tabs, and the tree's items, which neither expand nor collapse.
QString pageStyleSheet()
{
    // The shared sheets come first: between rules of equal specificity the later one wins, so the
    // page's own rules have to stay at the end.
    return effectPaneStyleSheet() + QLatin1String(common::darkButtonStyle)
        + QStringLiteral(
               "QLineEdit { background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, "
               "stop:0 #212121, stop:1 #121212 ); color: #b3b3b3; selection-color: white; border: 1px solid #333333; "
               "selection-background-color: #60b1d6;font-family: \"Roboto Bold\"; font-size: 11px; }"
               "QLabel { font-family: \"roboto\"; font-size: 13px;color: #b3b3b3; }"
               "QCheckBox { color:#b3b3b3;font-family: \"Roboto Bold\"; font-size: 11px; }"
               "QCheckBox::indicator { width: 15px; height: 15px; }"
               "#_smoothingHorizontalSlider { margin-top:3px; }"
               "#_smoothingHorizontalSlider::groove:horizontal { background: qradialgradient(cx:0.5, cy:0.5, "
               "radius:0.5, fx:0.5, fy:0.5,stop:0 #777873, stop:1 #43463d ); height: 4px; }"
               "#_smoothingHorizontalSlider::handle:horizontal { background: #82E8FF; border: 0px solid #5c5c5c; "
               "width: 18px; margin: -5px 0; border-radius: 3px; }"
               "#_smoothingHorizontalSlider::add-page:horizontal { background: transparent; border: 1px solid "
               "#333333; height: 4px; border-radius: 1px; }"
               "FilterTabWidget::pane { background: transparent;border:2px solid #333333; }"
               "FilterTabWidget::tab-bar { border-top: 1px solid #333333; }"
               "QTabBar::tab { background: transparent; color:white; padding: 4px 8px; }"
               "QTabBar::tab:selected { background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1c1a1e, "
               "stop:1 #499eb5) ; color: white; }"
               "QTreeView::branch { image: none; }");
}

// What a tree item carries.
template <typename T>
T *itemEffect(const QTreeWidgetItem *item)
{
    // QVariant converts between pointers to QObject classes by qobject_cast: asking for a base
    // class works, and asking for a class the effect does not have gives null. An item without
    // data, such as a root, gives null as well.
    return item ? item->data(0, Qt::UserRole).value<T *>() : nullptr;
}

template <typename T>
void setItemEffect(QTreeWidgetItem *item, T *effect)
{
    item->setData(0, Qt::UserRole, QVariant::fromValue(effect));
}

// A deck's copy of a configuration effect.
bool isCopy(IAudioEffect *effect)
{
    if (auto *twin = qobject_cast<CAudioDoubleEffect *>(effect))
        return twin->isCopy();
    auto *single = qobject_cast<CAudioEffectZPEffect *>(effect);
    // An effect of neither class, or null, counts as no copy.
    return single && single->isCopy();
}

QTreeWidgetItem *newItem(QTreeWidgetItem *parent, int type, const QString &text)
{
    auto *item = new QTreeWidgetItem(parent, type);
    item->setText(0, text);
    return item;
}

// A group's title in a menu. A section's text does not show in the styles used
// here, so the title is an entry that cannot be chosen.
void addMenuTitle(QMenu &menu, const QString &text)
{
    QAction *title = menu.addAction(text);
    title->setEnabled(false);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
}

// Runs the menu at the mouse, under the page's look: the chosen entry's text, empty when dismissed.
QString chooseFromMenu(QMenu &menu, QWidget *owner)
{
    // setParent replaces the window flags, so Qt::Popup has to be given again; without it the menu
    // would become an ordinary child widget inside the page.
    menu.setParent(owner, Qt::Popup);
    QAction *chosen = menu.exec(QCursor::pos());
    // exec waits in an event loop of its own and gives null when nothing was chosen. A disabled
    // title cannot be the answer.
    return chosen ? chosen->text() : QString();
}

} // namespace

settings_effects::settings_effects(EffectConfig *config, QWidget *parent)
    : settings_panel(SETTINGS_EFFECTS, parent)
    , m_form(std::make_unique<Ui::settings_effects>())
    , m_config(config)
    , m_cornerStyle(std::make_unique<AlwaysShowCornerWidgetStyle>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_formWidget = new QWidget(this);
    m_form->setupUi(m_formWidget);
    layout->addWidget(m_formWidget);
    view::SuperView::attachTo(m_form->_priorityComboBox);

    auto *addFilterButton = new QPushButton(QStringLiteral("+"), m_form->tabWidget);
    addFilterButton->setObjectName(QStringLiteral("_addFilterPushButton"));
    addFilterButton->setMaximumWidth(32);
    m_form->tabWidget->setCornerWidget(addFilterButton, Qt::TopRightCorner);

    connect(addFilterButton, &QPushButton::clicked, this, &settings_effects::addFilter);
    connect(m_form->tabWidget, &QTabWidget::tabCloseRequested, this, &settings_effects::removeFilter);
    connect(m_form->tabWidget, &FilterTabWidget::tabMoved, this, &settings_effects::moveFilter);
    connect(m_form->_createEffectPushButton, &QPushButton::clicked, this, &settings_effects::createCustomEffect);
    connect(m_form->_deleteEffectPushButton, &QPushButton::clicked, this, &settings_effects::removeCustomEffect);
    connect(m_form->_customFilterTreeWidget, &QTreeWidget::currentItemChanged, this,
            &settings_effects::currentCustomEffectChanged);
    connect(m_form->_currentEffectName, &QLineEdit::textChanged, this,
            &settings_effects::currentCustomEffectNameChanged);
    connect(m_form->_allwaysEnabledCheckBox, &QCheckBox::toggled, this, &settings_effects::receiveAllwaysEnabled);
    connect(m_form->_hiddenCheckBox, &QCheckBox::toggled, this, &settings_effects::receiveHiddenEnabled);
    connect(m_form->_priorityComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_effects::receivePriorityChanged);
    connect(m_form->_effectOnTransitionTimeSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &settings_effects::receiveOnTransitionTimeChanged);
    connect(m_form->_effectOffTransitionTimeSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &settings_effects::receiveOffTransitionTimeChanged);
    connect(m_form->_smoothGroupBox, &QGroupBox::toggled, this, &settings_effects::receiveSmoothingEnabledChanged);
    connect(m_form->_smoothingHorizontalSlider, &QSlider::valueChanged, this,
            &settings_effects::receiveSmoothingFactorChanged);
    connect(m_form->_param1TextButton, &QPushButton::clicked, this, &settings_effects::selectParam1Text);
    connect(m_form->_addDeckCommandPushButton, &QPushButton::clicked, this, &settings_effects::addDeckAction);

    m_form->tabWidget->clear();
    // A widget does not take ownership of its style, so m_cornerStyle has to outlive the tab
    // widget.
    m_form->tabWidget->setStyle(m_cornerStyle.get());
    setStyleSheet(pageStyleSheet());
    // Nothing is selected yet, so there are no details to show.
    m_form->_detailWidget->hide();

    QTreeWidget *tree = m_form->_customFilterTreeWidget;
    m_effectsItem = new QTreeWidgetItem(tree, EffectsRoot);
    m_effectsItem->setText(0, tr("Effects"));
    m_doubleEffectsItem = new QTreeWidgetItem(tree, DoubleEffectsRoot);
    m_doubleEffectsItem->setText(0, tr("Double effects"));
    m_effectsItem->setExpanded(true);
    m_doubleEffectsItem->setExpanded(true);
    // Without a configuration the tree keeps its two empty roots, and creating or renaming an
    // effect returns early.
    if (m_config) {
        // The loop ends at the first index for which getEffect gives null.
        for (int index = 0; IAudioEffect *effect = m_config->getEffect(index); ++index)
            addEffectItem(effect);
        // The tree's items point at the configuration's effects: they go with it.
        connect(m_config.data(), &QObject::destroyed, this, &settings_effects::forgetConfiguration);
    }

    buildBottomBar();
}

settings_effects::~settings_effects()
{
    // Deleted here, while the members still exist. Left to the QWidget destructor, the tab widget
    // would go after m_cornerStyle, the style it uses.
    delete m_formWidget;
}

EffectConfig *settings_effects::effectConfig() const
{
    return m_config;
}

// Nothing to fetch: the page works on the configuration's own effects, which the constructor lists
// and a selection loads.
void settings_effects::load_settings()
{
}

void settings_effects::save_settings()
{
    // The edits are already in the effects, so saving only sends the signal, and only while an
    // item is selected.
    if (selectedItem())
        emit app_settings::instance().settings_changed(SETTINGS_EFFECTS);
}

void settings_effects::buildBottomBar()
{
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 40, 35);
    bar->setSpacing(10);
    bar->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QFont font;
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    settings_window_base *window = settings_manager::instance()->window();
    const auto addButton = [&](const QString &text, void (settings_window_base::*slot)()) {
        auto *button = new QPushButton(text, this);
        button->setFixedSize(90, 30);
        button->setFont(font);
        button->setStyleSheet(pageButtonStyle());
        bar->addWidget(button);
        // Without a settings window the buttons still appear but stay unconnected.
        if (window)
            connect(button, &QPushButton::released, window, slot);
    };
    addButton(tr("OK"), &settings_window_base::apply_settings);
    addButton(tr("Cancel"), &settings_window_base::cancel_settings);
    // The cast holds because the constructor gave the page a QVBoxLayout, which must happen before
    // this call.
    static_cast<QBoxLayout *>(layout())->addLayout(bar);
}

void settings_effects::forgetConfiguration()
{
    // Clearing the current item first sends currentCustomEffectChanged down its null branch, which
    // touches no effect. If the items went first, the tree could make a neighbour current and load
    // an effect that is being destroyed.
    m_form->_customFilterTreeWidget->setCurrentItem(nullptr);
    // takeChildren leaves the deletion to the caller. The two roots stay, so the tree keeps its
    // shape.
    qDeleteAll(m_effectsItem->takeChildren());
    qDeleteAll(m_doubleEffectsItem->takeChildren());
    m_form->tabWidget->clear();
    m_form->_detailWidget->hide();
}

QTreeWidgetItem *settings_effects::selectedItem() const
{
    const QList<QTreeWidgetItem *> selected = m_form->_customFilterTreeWidget->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

IAudioEffect *settings_effects::selectedEffect() const
{
    return itemEffect<IAudioEffect>(selectedItem());
}

// Null for a root and for a double effect too, so the slots that edit single effects do nothing
// there.
CAudioEffectZPEffect *settings_effects::selectedSingleEffect() const
{
    return itemEffect<CAudioEffectZPEffect>(selectedItem());
}

// Returns the new top item of the effect, or null for an effect of neither class, which then is
// not listed.
QTreeWidgetItem *settings_effects::addEffectItem(IAudioEffect *effect)
{
    if (auto *single = qobject_cast<CAudioEffectZPEffect *>(effect)) {
        QTreeWidgetItem *item = newItem(m_effectsItem, SingleEffect, single->getName());
        setItemEffect(item, single);
        return item;
    }
    auto *twin = qobject_cast<CAudioDoubleEffect *>(effect);
    if (!twin)
        return nullptr;
    QTreeWidgetItem *item = newItem(m_doubleEffectsItem, DoubleEffect, twin->getName());
    setItemEffect(item, twin);
    // Both chains get items of their own, so each can be selected and edited like a single effect.
    // Their type, EffectChain, keeps removeCustomEffect from accepting them.
    for (CAudioEffectZPEffect *chain : {twin->leftEffect(), twin->rightEffect()})
        setItemEffect(newItem(item, EffectChain, chain->getName()), chain);
    item->setExpanded(true);
    return item;
}

QString settings_effects::freeEffectName(const QString &prefix) const
{
    // Counts up from 1 to the first unused name: with "Custom effect 1" and "Custom effect 3"
    // listed, the result is "Custom effect 2". m_config must not be null.
    for (int number = 1;; ++number) {
        const QString name = prefix + QString::number(number);
        if (m_config->indexOfEffect(name) == -1)
            return name;
    }
}

void settings_effects::createCustomEffect(bool)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Create effect"));
    QAction *createDouble = menu.addAction(QStringLiteral("Create double effect"));
    const QString chosen = chooseFromMenu(menu, this);
    // Only the chosen text comes back, so the two entries must differ in text. An empty one means
    // the menu was dismissed.
    if (!chosen.isEmpty())
        createEffect(chosen == createDouble->text());
}

void settings_effects::createEffect(bool doubleEffect)
{
    // freeEffectName uses m_config unchecked, so null has to be ruled out here.
    if (!m_config)
        return;
    IAudioEffect *effect = nullptr;
    if (doubleEffect) {
        effect = new CAudioDoubleEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
        effect->setName(freeEffectName(tr("Custom double effect ")));
    } else {
        effect = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
        effect->setName(freeEffectName(tr("Custom effect ")));
    }
    // The configuration owns what it lists; the page takes back what it takes out.
    m_config->addCustomEffect(effect);
    // Making the new item current runs currentCustomEffectChanged, which loads the effect into the
    // form.
    m_form->_customFilterTreeWidget->setCurrentItem(addEffectItem(effect));
}

void settings_effects::removeCustomEffect(bool)
{
    QTreeWidgetItem *item = selectedItem();
    // The roots, and the chains inside a double effect, cannot be removed on their own.
    if (!item || (item->type() != SingleEffect && item->type() != DoubleEffect))
        return;
    // Qt allows a parent only within the same thread, hence the thread check below; an effect that
    // already has a parent keeps it.
    IAudioEffect *effect = itemEffect<IAudioEffect>(item);
    // Out of the list, the effect is nobody's: it ends with the page.
    if (m_config && m_config->removeCustomEffect(effect) && !effect->parent() && effect->thread() == thread())
        effect->setParent(this);
    // takeChild hands the item over to the caller, so it is deleted here, together with the chain
    // items of a double effect.
    delete item->parent()->takeChild(item->parent()->indexOfChild(item));
}

void settings_effects::currentCustomEffectChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // This return comes before m_loading is set, so the flag cannot stay on.
    if (!current) {
        m_form->_detailWidget->hide();
        return;
    }
    // Filling the form fires the widgets' change signals. While this is set the slots ignore them;
    // otherwise values still left from the previous effect could be written into the new one. The
    // switch must go on leaving by break, so that the reset at the end is reached.
    m_loading = true;
    switch (current->type()) {
    case SingleEffect:
    // A chain of a double effect is edited with the same widgets as a single effect.
    case EffectChain: {
        auto *effect = itemEffect<CAudioEffectZPEffect>(current);
        m_form->_currentEffectName->setText(effect ? effect->getName() : QString());
        m_form->_effectConfigWidget->show();
        m_form->_detailWidget->show();
        m_form->_doubleEffectConfigWidget->hide();
        if (effect)
            showSingleEffect(effect);
        break;
    }
    case DoubleEffect: {
        // Stored as a CAudioDoubleEffect and read through its base class, which is enough for the
        // name. The panel holding the deck commands takes the place of the single effect's panel.
        auto *effect = itemEffect<IAudioEffect>(current);
        m_form->_currentEffectName->setText(effect ? effect->getName() : QString());
        m_form->_effectConfigWidget->hide();
        m_form->_detailWidget->show();
        m_form->_doubleEffectConfigWidget->show();
        break;
    }
    default:
        m_form->_detailWidget->hide();
        break;
    }
    // Runs for roots too: the rows of the previous item have to go even when the new one carries
    // no effect.
    loadDeckEffects(current);
    m_loading = false;
}

void settings_effects::showSingleEffect(CAudioEffectZPEffect *effect)
{
    m_form->_allwaysEnabledCheckBox->setChecked(effect->isAllwayEnabled());
    m_form->_hiddenCheckBox->setChecked(effect->isHidden());
    m_form->_priorityComboBox->setCurrentIndex(effect->priorityLevel());
    m_form->_effectOnTransitionTimeSpinBox->setValue(effect->getOnTransitionTime());
    m_form->_effectOffTransitionTimeSpinBox->setValue(effect->getOffTransitionTime());
    m_form->_smoothGroupBox->setChecked(effect->isSmoothingEnabled());
    QSlider *slider = m_form->_smoothingHorizontalSlider;
    // The factor is a share of the slider's maximum, cut to a whole position: with a maximum of
    // 100, 0.256 becomes 25. m_loading keeps that from being written back as 0.25.
    slider->setValue(int(effect->getSmoothFactor() * float(slider->maximum())));
    showParam1Text(effect);
    showFilterTabs(effect);
}

void settings_effects::showParam1Text(CAudioEffectZPEffect *effect)
{
    const QString text = effect->GetParamText(0);
    m_form->_param1TextButton->setText(text.isEmpty() ? QStringLiteral("none") : text);
}

void settings_effects::showFilterTabs(CAudioEffectZPEffect *effect)
{
    FilterTabWidget *tabs = m_form->tabWidget;
    // Takes the previous effect's tabs off; clear does not delete the pages.
    tabs->clear();
    for (ZPFilterBase *filter : effect->getFilters()) {
        QWidget *pane = filter->CreateSettingsPane(nullptr);
        // A filter without a pane still takes its tab: tabs and chain keep the same order.
        tabs->addTab(pane ? pane : new QWidget(tabs), filter->GetName());
    }
}

void settings_effects::currentCustomEffectNameChanged(QString newName)
{
    if (m_loading || !m_config)
        return;
    // Runs on each change of the text, so half-typed names are stored as well. Where the text
    // matches a listed name, such as "Custom effect 1" on the way to "Custom effect 12", the
    // effect keeps its last accepted name until the next change.
    IAudioEffect *effect = selectedEffect();
    // A blank name would leave the effect nameless in the decks' lists and in fx.xml.
    if (!effect || newName.trimmed().isEmpty() || m_config->indexOfEffect(newName) != -1)
        return;
    effect->setName(newName);
    // The tree does not follow the effect's name, so the item's text is set by hand.
    selectedItem()->setText(0, newName);
    emit m_config->customEffectEdit(effect);
}

// Calls one setter on the selected effect, unless the form is being filled or the selection is
// neither a single effect nor a chain. T is deduced from both arguments, so the value must have
// exactly the setter's parameter type.
template <typename T>
void settings_effects::editSelected(void (CAudioEffectZPEffect::*operation)(T), T value)
{
    if (CAudioEffectZPEffect *effect = selectedSingleEffect(); effect && !m_loading)
        (effect->*operation)(value);
}

void settings_effects::receiveAllwaysEnabled(bool enabled)
{
    editSelected(&CAudioEffectZPEffect::setAllwayEnabled, enabled);
}

void settings_effects::receiveHiddenEnabled(bool enabled)
{
    editSelected(&CAudioEffectZPEffect::setHidden, enabled);
}

void settings_effects::receivePriorityChanged(int level)
{
    editSelected(&CAudioEffectZPEffect::setPriorityLevel, level);
}

void settings_effects::receiveOnTransitionTimeChanged(int ms)
{
    editSelected(&CAudioEffectZPEffect::setOnTransitionTime, ms);
}

void settings_effects::receiveOffTransitionTimeChanged(int ms)
{
    editSelected(&CAudioEffectZPEffect::setOffTransitionTime, ms);
}

void settings_effects::receiveSmoothingEnabledChanged(bool enabled)
{
    editSelected(&CAudioEffectZPEffect::setSmoothingEnabled, enabled);
}

void settings_effects::receiveSmoothingFactorChanged(int position)
{
    // The inverse of showSingleEffect: position 25 of 100 gives 0.25. The cast to float below
    // matches the setter's parameter, as editSelected requires.
    const double factor = double(position) / m_form->_smoothingHorizontalSlider->maximum();
    editSelected(&CAudioEffectZPEffect::setSmoothFactor, float(factor));
}

void settings_effects::addFilter(bool)
{
    const QStringList names = ZPFilterBase::filterNames();
    QMenu menu;
    addMenuTitle(menu, QStringLiteral("zplane"));
    // The second title goes in ahead of row 15, and a shorter table simply ends the menu earlier.
    // The entry's text is also the name from which the filter is created.
    for (int row = 0; row < kOfferedFilters && row < names.size(); ++row) {
        if (row == kFirstGroupFilters)
            addMenuTitle(menu, QStringLiteral("Morvellan"));
        menu.addAction(names.at(row));
    }
    const QString name = chooseFromMenu(menu, this);
    if (name.isEmpty())
        return;
    qDebug() << "adding filter" << name;
    // Looked up only after the menu has closed, so the filter goes to the effect selected at that
    // moment.
    CAudioEffectZPEffect *effect = selectedSingleEffect();
    if (!effect)
        return;
    ZPFilterBase *filter = ZPFilterBase::CreateFilterInstanceFromName(
        name, float(app_settings::instance().outputSampleRate.load()), 2);
    if (!filter)
        return;
    filter->CreateSettingsPane(nullptr);
    // A refused filter still belongs to the page and is deleted here; an accepted one must not be.
    if (!effect->addFilter(filter)) {
        delete filter;
        return;
    }
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    FilterTabWidget *tabs = m_form->tabWidget;
    // The new tab goes to the end and is shown at once. An empty widget stands in for a missing
    // pane, as in showFilterTabs.
    tabs->setCurrentIndex(tabs->addTab(pane ? pane : new QWidget(tabs), name));
}

void settings_effects::removeFilter(int index)
{
    CAudioEffectZPEffect *effect = selectedSingleEffect();
    // The tab's index serves as the filter's index, so it is checked against the chain before use.
    if (!effect || index < 0 || index >= effect->getFilters().size())
        return;
    effect->removeFilter(index);
    // The filter took its pane, and with it the tab; a stand-in goes here.
    FilterTabWidget *tabs = m_form->tabWidget;
    if (tabs->count() > effect->getFilters().size()) {
        QWidget *standIn = tabs->widget(index);
        tabs->removeTab(index);
        delete standIn;
    }
}

void settings_effects::moveFilter(int from, int to)
{
    CAudioEffectZPEffect *effect = selectedSingleEffect();
    // Without a single effect or chain the count is 0, so the check below turns down whatever was
    // passed.
    const int count = effect ? effect->getFilters().size() : 0;
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The tab moved past every tab between: the chain follows step by step.
    const int step = from < to ? 1 : -1;
    // Dragging tab 0 to 2 turns A, B, C into B, C, A, and so do the swaps 0-1 and 1-2. A single
    // swap of 0 and 2 would give C, B, A.
    for (int index = from; index != to; index += step)
        effect->swapFilters(index, index + step);
}

void settings_effects::selectParam1Text(bool)
{
    SelectEffectParamText dialog(this);
    CAudioEffectZPEffect *effect = selectedSingleEffect();
    if (!effect)
        return;
    // One format serves for marking the current option and for the ids that are split again below,
    // so both must change together.
    const auto idText = [](int filterIndex, int paramIndex) {
        return QString::number(filterIndex) + QLatin1Char(';') + QString::number(paramIndex);
    };
    const EffectText source = effect->effectText(0);
    const QString current = idText(source.filterIndex, source.paramIndex);
    const QVector<ZPFilterBase *> filters = effect->getFilters();
    for (int i = 0; i < filters.size(); ++i) {
        ZPFilterBase *filter = filters.at(i);
        // Mapped parameters count from 1 and ids from 0: parameter 3 of the first filter becomes
        // "0;2".
        for (int param : filter->getMappedParams(0)) {
            const FilterParamText text = filter->GetParamText(param - 1, int(effect->getParamValue(0)));
            const QString id = idText(i, param - 1);
            dialog.addTextOption(text.valueText, filter->GetName(), text.identifier, id, id == current);
        }
    }
    const QPointer<settings_effects> self(this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    EffectText chosen;
    // The id for no text splits into -1 and -1. An id that does not have two parts leaves chosen
    // as EffectText constructs it.
    const QStringList parts = dialog.selectedParamId().split(QLatin1Char(';'));
    if (parts.size() == 2) {
        chosen.filterIndex = parts.at(0).toInt();
        chosen.paramIndex = parts.at(1).toInt();
    }
    effect->setCurrentEffectText(0, chosen);
    showParam1Text(effect);
}

void settings_effects::loadDeckEffects(QTreeWidgetItem *item)
{
    // deckEffectRows returns a list of its own, so deleting a row, which also takes it out of the
    // layout, does not disturb the loop.
    for (DeckEffectWidget *row : deckEffectRows())
        delete row;
    IAudioEffect *effect = itemEffect<IAudioEffect>(item);
    if (!effect)
        return;
    DeckEffectConfigList configs;
    {
        // Only the copying happens under the lock; the rows are built after its release, so it is
        // held briefly.
        QMutexLocker locker(&effect->configLock());
        configs = effect->getDeckEffectConfigs();
    }
    for (const DeckEffectConfig &config : configs)
        addDeckEffectRow(config);
}

QList<DeckEffectWidget *> settings_effects::deckEffectRows() const
{
    QList<DeckEffectWidget *> rows;
    for (int index = 0; index < m_form->_deckEffects->count(); ++index) {
        // Layout items that hold no widget, or a different one, are passed over. The rows' order
        // in the layout is the order in which storeDeckEffects saves them.
        if (auto *row = qobject_cast<DeckEffectWidget *>(m_form->_deckEffects->itemAt(index)->widget()))
            rows.append(row);
    }
    return rows;
}

void settings_effects::addDeckEffectRow(const DeckEffectConfig &config)
{
    auto *row = new DeckEffectWidget(m_form->_doubleEffectConfigWidget);
    // Filled before it is connected, so that loading a list cannot store it back while only some
    // of its rows exist.
    row->setConfig(config);
    connect(row, &DeckEffectWidget::deckEffectChanged, this, &settings_effects::receiveDeckEffectChanged);
    connect(row, &DeckEffectWidget::removeDeckEffect, this, &settings_effects::receiveRemoveDeckEffect);
    m_form->_deckEffects->addWidget(row);
}

void settings_effects::addDeckAction()
{
    addDeckEffectRow(DeckEffectConfig());
    // What gets stored is what the new row shows, read back along with the others, not the default
    // entry passed to it.
    storeDeckEffects();
}

void settings_effects::storeDeckEffects()
{
    IAudioEffect *effect = selectedEffect();
    if (!effect)
        return;
    // The list is rebuilt from all rows and replaces the old one as a whole. The widgets are read
    // before the lock is taken.
    DeckEffectConfigList configs;
    for (const DeckEffectWidget *row : deckEffectRows())
        configs.append(row->config());
    QMutexLocker locker(&effect->configLock());
    effect->setDeckEffectConfigs(configs);
    // Only an effect that is not a copy announces the change.
    if (!isCopy(effect))
        emit effect->configChanged(effect);
}

void settings_effects::receiveDeckEffectChanged(DeckEffectConfig)
{
    // The entry sent does not say which row it came from, so it is ignored and the rows are read
    // again.
    storeDeckEffects();
}

void settings_effects::receiveRemoveDeckEffect()
{
    // sender() is set only in a call made through a signal; called directly, this does nothing. A
    // row already out of the layout is turned down too, so a repeated signal before its deletion
    // has no effect.
    auto *row = qobject_cast<DeckEffectWidget *>(sender());
    if (!row || m_form->_deckEffects->indexOf(row) < 0)
        return;
    // This has to come before storeDeckEffects: the row lives on until its deferred deletion, and
    // while in the layout it would be saved again.
    m_form->_deckEffects->removeWidget(row);
    // The row's own button is running: it goes once that is done.
    row->hide();
    row->deleteLater();
    storeDeckEffects();
}

} // namespace dj::audio
