#pragma once

#include "audio/zpeffects/deck_effect_config.h"
#include "common/settings_panel.h"

#include <QPointer>

#include <memory>

class DeckEffectWidget;
class QTreeWidgetItem;

namespace Ui {
class settings_effects;
}

namespace dj::audio {

class AlwaysShowCornerWidgetStyle;
class CAudioEffectZPEffect;
class EffectConfig;
class IAudioEffect;

// The effects settings page (developer mode): edits the engine's effect
// configuration in place while the program runs. A tree lists the single and
// double effects; a single effect (or one chain of a double effect) shows its
// flags, priority, transition times, smoothing, filter chain (one tab per
// filter) and the text under its first pot; a double effect shows its deck
// commands. Effects can be created, renamed and taken out of the list. Every
// change acts at once; Cancel undoes nothing.
class settings_effects : public settings_panel
{
    Q_OBJECT
public:
    // What the tree items stand for (their QTreeWidgetItem type).
    enum ItemType { EffectsRoot = 0, DoubleEffectsRoot = 1, SingleEffect = 2, DoubleEffect = 3, EffectChain = 4 };

    explicit settings_effects(EffectConfig *config, QWidget *parent = nullptr);
    ~settings_effects() override;

    EffectConfig *effectConfig() const;

    void load_settings() override;
    // Announces the effects category when an effect is selected.
    void save_settings() override;

public slots:
    void addDeckAction();
    void addFilter(bool);
    void removeFilter(int index);
    void moveFilter(int from, int to);
    void receiveAllwaysEnabled(bool enabled);
    void receiveHiddenEnabled(bool enabled);
    void receivePriorityChanged(int level);
    void receiveOnTransitionTimeChanged(int ms);
    void receiveOffTransitionTimeChanged(int ms);
    void receiveSmoothingEnabledChanged(bool enabled);
    void receiveSmoothingFactorChanged(int position);
    void createCustomEffect(bool);
    void removeCustomEffect(bool);
    void currentCustomEffectChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void currentCustomEffectNameChanged(QString newName);
    void selectParam1Text(bool);
    void receiveDeckEffectChanged(dj::DeckEffectConfig config);
    void receiveRemoveDeckEffect();

private:
    QTreeWidgetItem *selectedItem() const;
    IAudioEffect *selectedEffect() const;
    CAudioEffectZPEffect *selectedSingleEffect() const;
    // A control's change into the selected single effect, unless the page is filling its controls.
    template <typename T>
    void editSelected(void (CAudioEffectZPEffect::*operation)(T), T value);
    QTreeWidgetItem *addEffectItem(IAudioEffect *effect);
    // The deck command rows in layout order.
    QList<DeckEffectWidget *> deckEffectRows() const;
    void addDeckEffectRow(const dj::DeckEffectConfig &config);
    void loadDeckEffects(QTreeWidgetItem *item);
    void storeDeckEffects();
    void showSingleEffect(CAudioEffectZPEffect *effect);
    void showFilterTabs(CAudioEffectZPEffect *effect);
    void showParam1Text(CAudioEffectZPEffect *effect);
    // A new effect of the kind, named, listed, selected.
    void createEffect(bool doubleEffect);
    // prefix + the smallest number from 1 on that no effect of the configuration carries.
    QString freeEffectName(const QString &prefix) const;
    void buildBottomBar();
    // The configuration went: the page lists nothing from then on.
    void forgetConfiguration();

    std::unique_ptr<Ui::settings_effects> m_form;
    // The plain widget the form is built on; goes before the corner style its tab widget uses.
    QWidget *m_formWidget = nullptr;
    QPointer<EffectConfig> m_config;
    std::unique_ptr<AlwaysShowCornerWidgetStyle> m_cornerStyle;
    bool m_loading = false;
    QTreeWidgetItem *m_effectsItem = nullptr;
    QTreeWidgetItem *m_doubleEffectsItem = nullptr;
};

} // namespace dj::audio
