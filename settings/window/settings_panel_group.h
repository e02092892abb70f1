#pragma once

#include "common/settings_panel.h"

#include <QList>

class QVBoxLayout;

namespace dj {

// Several pages shown as one: the operations of the page protocol run on
// every page of the group, in the order they were added.
class settings_panel_group : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_panel_group(int category, QWidget *parent = nullptr);

    // The group takes the page as its child.
    void addPanel(settings_panel *page);
    QList<settings_panel *> panels() const;

    void load_settings() override;
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;
    void default_settings() override;
    void audio_property_changed(AUDIOEnum code, int channel, QVariant value) override;

private:
    QVBoxLayout *m_layout;
    QList<settings_panel *> m_panels;
};

} // namespace dj
