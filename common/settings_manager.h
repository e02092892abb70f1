#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

class QStackedLayout;
class QWidget;

namespace dj {

struct decks_config;
class settings_panel;
class settings_window_base;

// The process-wide settings store. Holds config.xml (in the data folder) as a
// document in memory, answers key reads and writes from any thread, owns the
// settings window and its pages, and writes the file back at exit. The window
// is made by the factory the settings pages' side registers; a store without
// one has no window.
//
// Key operations lock one mutex and may be called from any thread; a category
// outside 0-14 reads as empty and is never written. The window and the pages
// belong to the GUI thread, which must also make the first instance() call.
class settings_manager : public QObject
{
    Q_OBJECT
public:
    using window_factory = std::function<settings_window_base *()>;

    // The store, created on first use (reading config.xml).
    static settings_manager *instance();
    // Every store from now on makes its window with the factory; a store made
    // before gets its window now, when it has none.
    static void set_window_factory(window_factory factory);
    // The last call at shutdown: writes config.xml (unless reset), deletes the
    // data folder in store demonstration mode, deletes the pages and the store.
    static void save_and_close();
    // Writes config.xml now (unless reset or in store demonstration mode).
    void save_now();
    // True when the data folder held no config.xml as the store was created.
    bool started_without_config() const { return m_noConfigFile; }

    // The element name of a category, empty outside 0-14.
    static QString category_name(SettingsCategory_enum category);

    QString get_value(SettingsCategory_enum category, const QString &key);
    void set_value(SettingsCategory_enum category, const QString &key, const QString &value);

    // Item mode: one child per entry, tagged itemTag (compared without case),
    // key as text, value in valueAttribute. Otherwise one attribute per entry.
    QMap<QString, QString> get_value_map(SettingsCategory_enum category, const QString &key, bool itemMode = false,
                                         const QString &itemTag = QString(),
                                         const QString &valueAttribute = QString());
    void set_value_map(SettingsCategory_enum category, const QString &key, const QMap<QString, QString> &map,
                       bool itemMode = false, const QString &itemTag = QString(),
                       const QString &valueAttribute = QString());

    // The layout stored under the name in category "skin"; false when none.
    bool get_decks_config(decks_config &config, const QString &name);
    // Replaces every layout stored under the name by this one.
    void store_decks_config(const decks_config &config, const QString &name);

    settings_panel *get_panel(SettingsCategory_enum category) const;
    // Installs the page (the store takes it); a different page installed
    // before is removed from the window and deleted.
    void set_panel(SettingsCategory_enum category, settings_panel *page);

    void show_settings(bool rebuild);
    void close_settings(bool save);
    // Hides the window for a while (a keyboard learn) without applying,
    // reverting or reloading its pages; show_settings(false) brings it back.
    void hide_settings();
    void retranslate();
    void embed_in_layout(QWidget *parent, QStackedLayout *layout);
    void set_window_parent(QWidget *expectedParent, QWidget *newParent);
    settings_window_base *window() const;

    // While set, config.xml is not written at exit.
    void set_reset_flag();
    // Store demonstration mode: switching it on clears the web cache and
    // deletes the data folder; the folder is deleted again at exit. Only a
    // store mode data folder is ever deleted (common::useStoreDataFolder).
    void set_store_mode(bool on);
    void request_restart();

    // Deletes a folder and everything in it. A symbolic link is removed as a
    // link: its target is never entered. Stops at the first failure.
    static bool removeFolderRecursively(const QString &path);

signals:
    void settings_closed();
    void send_clearCache();
    void hideBar();
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void settings_window_closed();
    virtual void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);

private:
    settings_manager();
    ~settings_manager() override;

    void readConfig();
    bool keepBrokenFile();
    void writeConfig();
    void removeStoreFolder();
    void deletePages();
    QDomElement categoryElement(SettingsCategory_enum category, bool create);
    void fitToParent();
    void createWindow();

    static std::atomic<settings_manager *> s_instance;

    const QString m_dataFolder;
    std::mutex m_mutex;
    // Guarded by m_mutex.
    QDomDocument m_document;
    QDomElement m_root;
    bool m_resetFlag = false;
    // Set when a broken config.xml could not be set aside: it is then never
    // overwritten.
    bool m_keepFile = false;
    // The message about an unreadable config.xml, shown by the creating call.
    QString m_configError;
    bool m_noConfigFile = false;

    std::atomic<bool> m_storeMode{false};
    std::array<QPointer<settings_panel>, settingsCategoryCount> m_panels;
    QPointer<settings_window_base> m_window;
    QPointer<QWidget> m_parent;
    QPointer<QStackedLayout> m_layout;
};

} // namespace dj
