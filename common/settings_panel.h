#pragma once

#include "common/audio_enum.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace dj {

// Base of every settings page. The settings window and the settings store
// drive a page through these operations; the base versions do nothing and
// check_settings passes.
class settings_panel : public QWidget
{
    Q_OBJECT
public:
    explicit settings_panel(int category, QWidget *parent = nullptr);

    int category() const;

    // Reads the page's keys from the settings store into its controls.
    virtual void load_settings();
    // Writes the controls back to the store and publishes the applied values.
    virtual void save_settings();
    // Asked on OK before anything is saved; false keeps the window open.
    virtual bool check_settings();
    // Undoes the edits on Cancel.
    virtual void revert_settings();
    // Puts the controls back to their defaults.
    virtual void default_settings();
    // An engine property, forwarded by the settings store to every page.
    virtual void audio_property_changed(AUDIOEnum code, int channel, QVariant value);

signals:
    void updateInfo(QString text);

private:
    int m_category;
};

} // namespace dj
