#pragma once

#include "common/console_id.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"
#include "midi/midi_controller.h"

#include <QList>
#include <QPair>
#include <QString>

class QTabWidget;

namespace dj {

// The page "MIDI Controller": the registry of the controllers the program
// works with. Its configured list names the controllers it accepts; every
// device change keeps the configured controllers that are present, gives
// each a tab with its mapping editor and publishes them as
// midi::activeConsoles, which the controller manager opens.
class settings_hardware_control : public settings_panel
{
    Q_OBJECT
public:
    // A controller in use: its identity, name and picture.
    struct ConfiguredController
    {
        console_id id;
        QString name;
        QString picture;
    };

    explicit settings_hardware_control(QWidget *parent = nullptr);

    // The controllers in use, in tab order.
    static QList<ConfiguredController> configuredControllers();

    QList<console_id> configuredList() const { return m_configured; }

    void load_settings() override;
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;

    // The percent-encoded form the two controller keys are stored in, and back.
    static QString encodeSetting(const QString &text);
    static QString decodeSetting(const QString &stored);

signals:
    void consoleConnected(QString name, QString picture, console_id *devId);

public slots:
    void update_midi_device_list();
    void receiveConsoleConnected(QString name, QString picture, console_id *devId);

private slots:
    void delDevice(int idx);
    void on__buttonAddMidi_clicked();

private:
    void buildForm();
    // Adds the stored controllers (and, at start, the maker's identity patterns and the controllers
    // the mapping folders hold files for) and mapping choices.
    void reload(bool withIdentityPatterns);
    void loadMasterMapping();
    // Appends the identity unless a configured entry matches it.
    void configure(const console_id &id);
    QString &choiceFor(const console_id &id);
    static bool sameConsoles(const QList<console_id> &a, const QList<console_id> &b);

    QTabWidget *m_tabs = nullptr;
    QList<console_id> m_configured;
    QList<midi::DetectedPort> m_detected;
    QList<QPair<console_id, QString>> m_choices;
};

} // namespace dj
