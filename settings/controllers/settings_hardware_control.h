#pragma once

#include "common/console_id.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QList>
#include <QString>

namespace dj {

// The controller settings page. For now it lists no controllers.
class settings_hardware_control : public settings_panel
{
    Q_OBJECT
public:
    // A configured controller: its identity, name and picture.
    struct ConfiguredController
    {
        console_id id;
        QString name;
        QString picture;
    };

    explicit settings_hardware_control(QWidget *parent = nullptr);

    // The configured controllers of the process, in configured order.
    static QList<ConfiguredController> configuredControllers();

public slots:
    void update_midi_device_list();

signals:
    void consoleConnected(QString name, QString picture, console_id *id);
};

} // namespace dj
