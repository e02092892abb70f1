// Mixing from the browser: a table row mixed in now or loaded for the next
// mix, the automix and the smart mix of the shown list with their start and
// stop entries, the panel's answer to the engine's automix report, and the
// party menu of the My Party list.

#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "common/dialog_styles.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/browser_style.h"
#include "view/browser/category_list.h"
#include "view/browser/match_song_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QtDebug>

#include <memory>

namespace dj::view {

namespace {

// The factory sits in a function-local static, so it is constructed on first use, even if the
// setter is called during static initialisation. It starts empty, and runPartyDialog tests for
// that.
browser_view::party_dialog_factory &partyDialogFactory()
{
    static browser_view::party_dialog_factory factory;
    return factory;
}

} // namespace

// The slot is shared by the whole process, so one call serves every browser view. A later call
// replaces the earlier factory.
void browser_view::set_party_dialog_factory(party_dialog_factory factory)
{
    partyDialogFactory() = std::move(factory);
}

// Without a library, or when the library returns no track for the path, the play goes uncounted
// and the mix carries on.
void browser_view::countPlay(const QString &path)
{
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        if (const dbase::TrackPtr track = library->getTrack(path))
            track->incrementSessionPlayCount();
}

void browser_view::MixSong()
{
    // With no row to mix, the invalid index yields an empty path, and the overload reports that as
    // an empty playlist.
    MixSong(trackList->trackIndexToMix(deck, false), deck, true);
}

// The value starts as the path and is overwritten with a message when the path is empty or the
// file is missing. Both failures fall through to the send at the end; the other outcomes return
// before it.
void browser_view::MixSong(QModelIndex index, int channel, bool autoplay)
{
    const QString path = index.data(dbase::SearchTableModel::PathRole).toString();
    control_value value = control_value::text_value(path);
    if (path.isEmpty()) {
        value.text = tr("There are no tracks in the playlist.");
    } else if (!QFileInfo::exists(path)) {
        // Streamed tracks are not mixed from the browser.
        value.text = tr("File %1 does not exist. Please relocate.").arg(path);
    } else {
        // A running automix makes the track its current one; a track it refuses is not sent.
        if (automixAction->text() == tr("Stop Automix")) {
            // The running state is read from the action's caption, so the string compared here
            // must stay identical to the one automixStateChanged sets.
            dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
            if (!library || !library->automixSetCurrentTrack(path, channel))
                return;
        }
        const UIActionEnum action = autoplay ? UI_MIX : UI_MIX_LOAD;
        // In learn mode the press is handed over as a control to learn: no play is counted and no
        // do_action goes out.
        if (app_settings::instance().learnModeActive.load()) {
            emit app_settings::instance().control_learned(action, channel, value);
            return;
        }
        // Counted after every early return, so a missing, refused or merely learned track adds
        // nothing. A load for the next mix counts the same as an immediate mix.
        countPlay(path);
        emit do_action(action, channel, value);
        return;
    }
    // Errors go out on channel 0, whatever channel the mix was meant for.
    send(UI_BROWSER_ERROR, 0, value);
}

// Sending the action leaves automixRunning as it was; the flag changes in automixStateChanged.
void browser_view::StartAutomix()
{
    send(UI_AUTOMIX, deck, control_value::auto_value());
}

void browser_view::ContinueAutomix()
{
    send(UI_AUTOMIX_CONTINUE, deck, control_value::auto_value());
}

// The seed is the current row's track, or else the first visible row's. A learned control gets the
// automatic value instead of a path, because the seed depends on the list at the moment of the
// press.
void browser_view::SmartMix()
{
    const control_value value = control_value::auto_value();
    if (app_settings::instance().learnModeActive.load()) {
        emit app_settings::instance().control_learned(UI_SMART_MIX, deck, value);
        return;
    }
    // A row can lack a track; the empty path then stands for "no seed" in the tests below.
    const auto pathOf = [](const QModelIndex &index) {
        const auto track = index.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>();
        return track ? track->absolutePath() : QString();
    };
    QString seed = pathOf(trackList->currentTrackIndex());
    const QModelIndexList visible = trackList->visibleRowIndexes();
    if (seed.isEmpty() && !visible.isEmpty())
        seed = pathOf(visible.first());
    if (seed.isEmpty())
        return;
    // Tested after the seed, so an empty Qobuz list stays silent and one with a usable track gets
    // the message.
    if (trackList->isQobuzMode()) {
        emit do_action(UI_BROWSER_ERROR, 0, control_value::text_value(tr("Smart mix unavailable.")));
        return;
    }
    emit do_action(UI_SMART_MIX, deck, control_value::text_value(seed));
    TrackingManager::instance()->logEvent(22, 0, 0, QString(), QString());
}

void browser_view::StartMixFromButton()
{
    // Mode 1 is the smart mix; any other value means the plain automix.
    if (mixMode() == 1)
        SmartMix();
    else
        StartAutomix();
}

void browser_view::StopMixFromButton()
{
    // StartAutomix sends UI_AUTOMIX with the same value to begin a mix, so nothing may be emitted
    // while none is running.
    if (automixRunning)
        emit do_action(mixMode() == 1 ? UI_SMART_MIX : UI_AUTOMIX, deck, control_value::auto_value());
}

void browser_view::automixStateChanged(bool running)
{
    // Stored first, so that slots triggered by the widget changes below already see the new state.
    automixRunning = running;
    continueAutomixAction->setVisible(!running);
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (running) {
        automixAction->setText(tr("Stop Automix"));
        smartMixAction->setText(tr("Stop Smart Mix"));
        // The smart mix shows what it may play next in the assistant.
        if (library && library->isAutomixSmart()) {
            if (!assistantButton->isChecked()) {
                assistantButton->setChecked(true, true);
                assistantButton->requestRepaint();
            }
            matchSongWidget->setMode(MatchSongWidget::SmartMixMode);
        }
        return;
    }
    automixAction->setText(tr("Start Automix"));
    smartMixAction->setText(tr("&Smart Mix"));
    // Once stopped, the assistant returns to the mode that fits the selected category: StoreMode
    // for Beatport and Beatsource, NormalMode for the rest.
    const int category = categoryList->selectedCategory();
    const bool store = category == dbase::category::Beatport || category == dbase::category::Beatsource;
    matchSongWidget->setMode(store ? MatchSongWidget::StoreMode : MatchSongWidget::NormalMode);
    // Set after the assistant's new request, which stores a target of its own:
    // with the automix stopped no energy is aimed at.
    if (library)
        library->setAutomixEnergy(-1);
    emit do_action(UI_SEND_ENERGY, 0, control_value::auto_value());
}

// ---- The party ----

void browser_view::buildPartyMenu()
{
    // The browser is the menu's parent and deletes it.
    partyMenu = new QMenu(this);
    partyMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    partyMenu->addAction(tr("&Create a party"), this, &browser_view::UploadPartyToServer);
    partyMenu->addAction(tr("&Get party info"), this, &browser_view::GetPartyInfoFromServer);
    partyMenu->addAction(tr("&Empty party"), this, &browser_view::EmptyCurrentParty);
}

// Mode 0 is used for creating a party and mode 1 for its information. The call blocks until the
// dialog closes.
void browser_view::runPartyDialog(int mode)
{
    if (!partyDialogFactory()) {
        qWarning() << "The party service is not available";
        return;
    }
    // The unique_ptr deletes the dialog on return, so repeated openings do not pile up as children
    // of the browser. A factory may return null, and then nothing opens.
    const std::unique_ptr<QDialog> dialog(partyDialogFactory()(mode, this));
    if (dialog)
        dialog->exec();
}

void browser_view::UploadPartyToServer()
{
    const dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    // A missing library is treated like an empty party and leads to the same message.
    if (library && !library->getCurrentTracks(0).isEmpty()) {
        runPartyDialog(0);
        return;
    }
    QMessageBox box(QMessageBox::Critical, tr("Could not upload your party"),
                    tr("You must add some tracks to your party before you can upload it"), QMessageBox::Ok, this);
    box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    box.exec();
}

void browser_view::GetPartyInfoFromServer()
{
    runPartyDialog(1);
}

void browser_view::EmptyCurrentParty()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    // The list is emptied before it is stored. In the other order the old tracks would be written
    // to the playlist again.
    library->setCurrentTracks(dbase::TrackList(), 0);
    library->storeCurrentTracksInPlaylist(QStringLiteral("#/MyParty"));
}

} // namespace dj::view
