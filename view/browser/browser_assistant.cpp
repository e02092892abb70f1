// The assistant's place in the browser: the side panel it shows in, its
// button and the tracks it loads.

#include "view/browser/browser_view.h"

#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/match_song_widget.h"
#include "view/browser/song_info_widget.h"
#include "view/buttons/svg_button.h"

#include <QLayout>

namespace dj::view {

// Has to run before ShowHideMatchSong() and loadMatchSong(), which rely on the widget existing. It
// starts hidden inside the side panel, and its own actions are passed on through this view's
// do_action.
void browser_view::buildAssistant()
{
    matchSongWidget = new MatchSongWidget(panelFont, sidePanel);
    matchSongWidget->hide();
    sidePanel->layout()->addWidget(matchSongWidget);
    connect(matchSongWidget, &MatchSongWidget::loadTrack, this, &browser_view::loadMatchSong);
    connect(matchSongWidget, &MatchSongWidget::do_action, this, &browser_view::do_action);
}

void browser_view::ShowHideMatchSong(bool show)
{
    control_value shown;
    shown.value = show ? 1 : 0;
    emit do_action(UI_SHOW_ASSISTANT, 0, shown);
    if (!show) {
        sidePanel->hide();
        emit do_action(UI_SEND_ENERGY, 0, control_value());
        return;
    }
    if (songInfoWidget)
        songInfoWidget->hide();
    // Closing hides only the side panel, and a child of a hidden panel is not visible either, so a
    // reopening comes through here again and refreshes the suggestions before they are seen.
    if (!matchSongWidget->isVisible()) {
        matchSongWidget->updateSuggestions();
        matchSongWidget->show();
        emit sendNotification(QStringLiteral("IMA"));
        TrackingManager::instance()->logEvent(76, 0, 0, QString(), QString());
    }
    // At most one button is released per call, the first one found checked in this order.
    if (myQuavexButton->isChecked())
        uncheckQuietly(myQuavexButton);
    else if (songInfoButton->isChecked())
        uncheckQuietly(songInfoButton);
    else if (learningButton->isChecked())
        uncheckWithSignal(learningButton);
    if (sidePanel->isHidden())
        sidePanel->show();
}

void browser_view::loadMatchSong(const QString &path)
{
    if (path.isEmpty())
        return;
    // Feeding the smart mix, the assistant's choice is mixed in next.
    if (matchSongWidget->mode() == MatchSongWidget::SmartMixMode) {
        countPlay(path);
        emit do_action(UI_MIX, deck, control_value::text_value(path));
        return;
    }
    if (assistantButton->isChecked())
        uncheckWithSignal(assistantButton);
    // Hidden directly as well, so the panel closes even when the assistant button was not checked.
    // In smart mix mode the early return above leaves it open.
    sidePanel->hide();
    emit do_action(UI_LOAD, deck, control_value::text_value(path));
}

} // namespace dj::view
