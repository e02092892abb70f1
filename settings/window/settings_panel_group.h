#pragma once

#include "common/settings_panel.h"

#include <QList>

#include <memory>

namespace Ui {
class settings_panel_group;
}

namespace dj {

// Several pages shown as one, stacked, with one Default button for all. The
// operations of the page protocol run on every page, in the order they were
// added; engine properties are not passed on. Building the group's form
// builds its pages' forms.
class settings_panel_group : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_panel_group(QWidget *parent = nullptr);
    ~settings_panel_group() override;

    // The group takes the page as a child of its content.
    void addPanel(settings_panel *panel);
    QList<settings_panel *> panels() const { return m_panels; }

    void load_settings() override;
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;

public slots:
    void default_settings() override;

protected:
    void buildForm() override;

private:
    void forEachPanel(void (settings_panel::*operation)());

    std::unique_ptr<Ui::settings_panel_group> ui;
    QList<settings_panel *> m_panels;
};

} // namespace dj
