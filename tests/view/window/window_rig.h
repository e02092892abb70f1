#pragma once

// A main window over a fake engine that answers the window's layout requests
// the way the audio engine does: deck modes, panel flags and the layout index
// come back as property reports, after the request (queued).

#include "common/meta_types.h"
#include "common/qt_generic_application.h"
#include "dbase/vplaylist_database.h"
#include "common/settings_window_base.h"
#include "tests/support/temp_home.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_view.h"
#include "view/window/dj_main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace dj::test {

// A settings window that only says when it opens and closes.
class SignallingSettingsWindow : public settings_window_base
{
public:
    void addPanelTab(const QString &, settings_panel *) override {}
    void removePanelTab(settings_panel *) override {}
    void clearTabs() override {}
    void updateTabStyle() override {}
    bool show_page(QWidget *) override { return false; }
    void show_window(bool) override { emit shown(); }
    void hide_window(bool) override { emit hidden(); }
    void retranslate() override {}
    void apply_settings() override {}
    void cancel_settings() override {}
};

// The program's style and application style sheet while it lives, as the
// program sets them: they make the controls and the table's rows as tall as
// the user sees them. Made before the window it is to draw.
class ProgramLook
{
public:
    ProgramLook()
        : m_styleBefore(qApp->style()->objectName())
        , m_sheetBefore(qApp->styleSheet())
    {
        QApplication::setStyle(QtGenericApplication::programStyle());
        qApp->setStyleSheet(QtGenericApplication::programStyleSheet());
    }
    ~ProgramLook()
    {
        qApp->setStyleSheet(m_sheetBefore);
        QApplication::setStyle(QStyleFactory::create(m_styleBefore));
    }
    ProgramLook(const ProgramLook &) = delete;
    ProgramLook &operator=(const ProgramLook &) = delete;

private:
    QString m_styleBefore;
    QString m_sheetBefore;
};

class WindowRig
{
public:
    WindowRig()
    {
        registerEngineMetaTypes();
        window = std::make_unique<view::DJMainWindow>(&vulkan);
        actions.record(static_cast<view::GUIView *>(window.get()), &view::GUIView::send_ui_action);
        QObject::connect(window.get(), &view::GUIView::send_ui_action, &m_context,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             answer(action, channel, value);
                         });
    }

    // Shows the window at the size of the screenshots and lets the engine answer.
    void show(int width = 1920, int height = 1080)
    {
        window->setMinimumSize(0, 0);
        window->resize(width, height);
        window->show();
        settle();
    }

    // Selects a layout as the layout box does, and lets the engine answer.
    void selectLayout(int index)
    {
        window->set_layout(index);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    template<typename T>
    void property(AUDIOEnum code, int channel, const T &value)
    {
        window->received_audio_property_changed(code, channel, QVariant::fromValue(value));
    }

    // Grid edit on or off on every deck, as the engine reports it.
    void showGridEdit(bool on)
    {
        for (int deck = 1; deck <= 4; ++deck)
            property(AUDIO_GRID_EDIT, deck, on);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    TempHome home;
    LibraryShutdown library;
    FakeEngine engine;
    bool vulkan = false;
    std::unique_ptr<view::DJMainWindow> window;
    HubActions actions;

private:
    void answer(UIActionEnum action, int channel, const control_value &value)
    {
        AUDIOEnum report;
        QVariant reported;
        switch (action) {
        case UI_SET_DECK_MODE:
            report = AUDIO_DECK_MODE;
            reported = int(value.value);
            break;
        case UI_SHOW_LAYOUT_ID:
            report = AUDIO_LAYOUT;
            reported = int(value.kind);
            channel = 0;
            break;
        case UI_TOGGLE_FX_PANEL:
        case UI_TOGGLE_MIXER_PANEL:
        case UI_TOGGLE_RECORDING_PANEL:
            report = AUDIOEnum(AUDIO_FX_PANEL + (action - UI_TOGGLE_FX_PANEL));
            reported = value.value != 0.0;
            break;
        default:
            return;
        }
        view::DJMainWindow *target = window.get();
        QMetaObject::invokeMethod(
            target, [target, report, channel, reported] { target->received_audio_property_changed(report, channel, reported); },
            Qt::QueuedConnection);
    }

    QObject m_context;
};

// A library of twelve tracks in the browser's table, as the Song Library lists it.
inline void fillLibrary(WindowRig &rig)
{
    struct Entry
    {
        const char *title;
        const char *artist;
        const char *genre;
        const char *bpm;
        const char *key;
        int seconds;
    };
    const Entry entries[] = {
        {"Night Drive (Extended Mix)", "The Gallery Band", "House", "124.00", "5", 412},
        {"Harbour Lights", "Mira Solen", "Deep House", "124.00", "8", 367},
        {"Copper Skyline", "Anouk Verde", "Techno", "130.00", "16", 398},
        {"Slow Tide", "Teo Marsh", "Downtempo", "98.00", "21", 281},
        {"Paper Planes at Dawn", "Lumen Drift", "Progressive House", "122.00", "3", 455},
        {"Backstreet Echo", "Kaito Rey", "Breaks", "132.00", "12", 304},
        {"Glasshouse", "Nora Kell", "Tech House", "126.00", "10", 389},
        {"Midnight Ferry", "The Gallery Band", "Deep House", "120.00", "7", 421},
        {"Signal Fires", "Orin Vale", "Techno", "134.00", "18", 362},
        {"Low Sun", "Mira Solen", "Downtempo", "100.00", "22", 297},
        {"Static Bloom", "Kaito Rey", "Breaks", "128.00", "14", 336},
        {"Northern Lines", "Anouk Verde", "Progressive House", "123.00", "2", 478},
    };
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    int index = 0;
    for (const Entry &entry : entries) {
        const QString path = rig.home.path(QStringLiteral("library/track%1.wav").arg(++index));
        const dbase::TrackPtr track = dbase::TrackPtr::create();
        track->setValue(dbase::TrackField::absolutepath, path);
        track->setValue(dbase::TrackField::title, QLatin1String(entry.title));
        track->setValue(dbase::TrackField::artist, QLatin1String(entry.artist));
        track->setValue(dbase::TrackField::genre, QLatin1String(entry.genre));
        track->setValue(dbase::TrackField::bpm, QLatin1String(entry.bpm));
        track->setValue(dbase::TrackField::key, QLatin1String(entry.key));
        track->setValue(dbase::TrackField::length, QString::number(entry.seconds));
        library->addTrackToCache(path, track);
    }
    rig.window->browser()->UpdateTracksTables(QString(), dbase::category::AllSongs, QVariant());
}

} // namespace dj::test
