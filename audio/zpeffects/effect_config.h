#pragma once

#include "audio/zpeffects/deck_effect_config.h"
#include "audio/zpeffects/iaudio_effect.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace dj::audio {

// The effect templates the decks offer and the effect settings page edits,
// read from fx.xml when the engine creates the configuration. In developer
// mode the list is written back to the data folder's fx.xml at destruction.
class EffectConfig : public QObject
{
    Q_OBJECT
public:
    // The DSP priority values of the templates' two priority levels.
    static constexpr int kPriorityLevel0 = 12000;
    static constexpr int kPriorityLevel1 = 100;

    EffectConfig();
    ~EffectConfig() override;

    // Registers DeckEffectConfigList under the name the signal signatures use.
    static void registerMetaTypes();

    // Where a built-in configuration file (fx.xml, eq.xml, ...) is read from:
    // ":/config/" + fileName, or the data folder's file of that name when it
    // exists in configuration-from-file mode.
    static QString configFilePath(const QString &fileName);

    // The file the list was read from.
    QString path() const { return m_path; }
    int count() const { return m_effects.size(); }

    // Appends an effect the configuration then owns, and announces it.
    void addCustomEffect(IAudioEffect *effect);
    // Takes an effect out of the list after announcing it; the caller owns it
    // then. False when it is not in the list.
    bool removeCustomEffect(IAudioEffect *effect);
    // Null outside 0 .. count() - 1.
    IAudioEffect *getEffect(int index) const;
    // The first effect named exactly `name`, or -1.
    int indexOfEffect(const QString &name) const;
    // The double effects' names in list order, without the first double
    // effect (the deck's default filter-knob effect).
    QStringList getDoubleEffectNames() const;

signals:
    void customEffectListElementAdded(IAudioEffect *effect);
    void customEffectListElementAboutToBeRemoved(IAudioEffect *effect);
    void customEffectEdit(IAudioEffect *effect);

private:
    void load();
    void save() const;

    QString m_path;
    QList<IAudioEffect *> m_effects;
};

} // namespace dj::audio
