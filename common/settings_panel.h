#pragma once

#include "common/audio_enum.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace dj {

// Base of every settings page. The settings window and the settings store
// drive a page through these operations; the base versions do nothing and
// check_settings passes. A page also shows hover help for the children it
// watches: it emits updateInfo with the help of the widget under the mouse.
class settings_panel : public QWidget
{
    Q_OBJECT
public:
    // Untranslated help texts of one widget, shown one after the other.
    using HelpTexts = std::vector<const char *>;

    explicit settings_panel(int category, QWidget *parent = nullptr);
    ~settings_panel() override;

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

    // Stores the help of the children named objectName (case-sensitive),
    // replacing an earlier entry. The page must watch those children itself.
    void setHelp(const QString &objectName, const HelpTexts &texts);

    // The page's settings category.
    const int category;

signals:
    void updateInfo(QString text);

protected:
    // The font pages set on their labels.
    QFont labelFont;
    QMap<QString, HelpTexts> helpTexts;
    // Names of the watched widgets the mouse entered and has not left, the most recent last.
    QStringList hoverStack;
};

} // namespace dj
