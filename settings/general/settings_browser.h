#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <memory>

namespace Ui {
class settings_browser;
}

namespace dj {

// The browser settings page: which categories the track browser lists, the
// pre-listening time, and the track database file. The page copies its values
// into the shared browser record (globalSearch stays the browser's own); the
// browser's category list, its lessons button and the decks' pre-listening
// read them from there. Its controls are built when it is first shown.
class settings_browser : public settings_panel
{
    Q_OBJECT
public:
    // The streaming services the page switches on and off.
    enum StreamingService { Qobuz, Beatport, Beatsource };
    Q_ENUM(StreamingService)

    // Loads the stored values and writes every key back once, announcing nothing.
    explicit settings_browser(QWidget *parent = nullptr);
    ~settings_browser() override;

    // A missing or non-numeric key takes its factory value, written back at
    // once; a database path naming no file falls back to the data folder's.
    void load_settings() override;
    // Only after check_settings: writes the keys, publishes the record,
    // announces the change and logs services in or out.
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;

    // The values loaded and being edited.
    const BrowserSettings &values() const { return current; }
    // The factory values.
    static BrowserSettings factoryValues();

signals:
    // An accepted save switched a streaming service on (log in) or off (log out).
    void send_streaming_login(dj::settings_browser::StreamingService service, bool loggedIn);

public slots:
    void ImportDatabase();
    void ExportDatabase();
    void CheckDatabase();
    void CleanDatabase();
    void default_settings() override;
    void QOBUZEnable();
    void QOBUZDisable();
    void BeatportEnable();
    void BeatportDisable();
    void BeatsourceEnable();
    void BeatsourceDisable();

protected:
    void buildForm() override;

private:
    void registerHelp();
    // The controls show values.
    void showValues(const BrowserSettings &values);
    // seconds becomes the pre-listening box's choice if the box offers it.
    void choosePreListenTime(quint32 seconds);
    // values with the controls' choices.
    BrowserSettings editedValues(BrowserSettings values) const;
    void storeValues(const BrowserSettings &values) const;
    void publish(const BrowserSettings &values) const;
    void switchServices(const BrowserSettings &values);

    std::unique_ptr<Ui::settings_browser> ui;
    const BrowserSettings defaults;
    BrowserSettings current;
    bool announceChanges = false;
    bool applyRequested = false;
    // What the pre-listening box shows: a time it does not offer leaves the earlier choice.
    quint32 preListenChoice;
};

} // namespace dj
