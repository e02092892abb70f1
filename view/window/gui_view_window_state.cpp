// The main window base: closing, minimise, maximise and full screen, and the
// keyboard shortcuts of the keyboard settings.
#include "view/window/gui_view.h"

#include "common/app_settings.h"
#include "common/dialog_styles.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/vplaylist_database.h"
#include "view/tour/help_overlay.h"
#include "view/window/skin_shortcut.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>

namespace dj::view {

namespace {

const char closeBoxStyle[] = "QMessageBox{ font-weight=bold;border-width: 4px;background:#000000;}"
                             "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}";

// The text is inserted as HTML without escaping, which is what lets confirm_close separate its
// reasons with <br>.
QString centred(const QString &text)
{
    return QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">") + text
           + QStringLiteral("</center>");
}

// Up, Up, Down, Down, Left, Right, Left, Right, B, A.
constexpr std::array<int, 10> secretKeys = {Qt::Key_Up,   Qt::Key_Up,    Qt::Key_Down, Qt::Key_Down,
                                            Qt::Key_Left, Qt::Key_Right, Qt::Key_Left, Qt::Key_Right,
                                            Qt::Key_B,    Qt::Key_A};

} // namespace

void GUIView::closeEvent(QCloseEvent *event)
{
    // The main controller ends the program and deletes the window on the way.
    event->ignore();
    // A refused question leaves the window open, since the event has already been ignored.
    if (!confirm_close())
        return;
    control_value close = control_value::auto_value();
    // Tells the receiver how the close came about: 1 when m_closeByAction is set, otherwise -1.
    close.value = m_closeByAction ? 1.0 : -1.0;
    emit send_ui_action(UI_CLOSE, 0, close);
}

// Collects each reason not to close and asks once for all of them. Returns true without a question
// when there is none.
bool GUIView::confirm_close()
{
    QStringList reasons;
    if (std::any_of(m_deckPlaying.cbegin(), m_deckPlaying.cend(), [](bool playing) { return playing; }))
        reasons.append(tr("Decks are playing"));
    if (m_recording)
        reasons.append(tr("A mix is being recorded: quitting ends the recording and keeps what was recorded"));
    // Both the library and its save thread may be absent; then there are no unsaved changes to
    // report.
    const dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (library && library->saveThread() && library->saveThread()->hasUnsavedChanges())
        reasons.append(tr("Changes to the music library could not be saved yet and are lost if QUAVEX closes"));
    if (reasons.isEmpty())
        return true;
    QMessageBox box(this);
    box.setWindowTitle(tr("QUAVEX"));
    box.setText(centred(reasons.join(QStringLiteral("<br>"))));
    box.setInformativeText(centred(tr("Do you want to quit QUAVEX?")));
    QPushButton *ok = box.addButton(tr("Ok"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    for (QPushButton *button : {ok, cancel}) {
        button->setFixedSize(100, 30);
        button->setStyleSheet(QString::fromLatin1(common::darkButtonStyle));
    }
    // Enter accepts and Escape cancels. Closing the box by its title bar counts as the escape
    // button too, so only a click or Enter on Ok returns true.
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.setIconPixmap(QPixmap(QStringLiteral(":/closeDialog/res/warning_sign.png")));
    box.setStyleSheet(QString::fromLatin1(closeBoxStyle));
    box.exec();
    return box.clickedButton() == ok;
}

// Does nothing for actions other than the three window ones, so receive_keyboard_shortcut_press
// can pass on every binding's action. fromAction is false for shortcuts, Escape and maximises that
// come from the window system.
void GUIView::change_window_state(int action, bool fromAction)
{
    // A new request ends the wait for an earlier exit from full screen, so that changeEvent judges
    // the coming states afresh.
    if (action == UI_MINIMIZE || action == UI_MAXIMIZE || action == UI_FULL_SCREEN)
        m_leavingFullScreen = false;
    switch (action) {
    case UI_MINIMIZE:
        showMinimized();
        break;
    case UI_MAXIMIZE:
        if (!isMaximized()) {
            // Set before the call because changeEvent may run inside it, and would take an
            // unexpected maximise for one of the window system's and turn it into full screen.
            m_expectMaximized = true;
            showMaximized();
        } else {
            setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        }
        break;
    case UI_FULL_SCREEN:
        if (m_fullScreenOn) {
            m_fullScreenOn = false;
            // While full screen is on, this flag holds the state to return to: maximised if true,
            // normal if false.
            if (m_expectMaximized) {
                showMaximized();
                // The window system may report the maximise again, once or
                // more, while it takes full screen away.
                m_leavingFullScreen = true;
            } else {
                showNormal();
            }
            statusBar()->setSizeGripEnabled(true);
        } else {
            m_fullScreenOn = true;
            // Must be read before showFullScreen, which changes the window state. A full screen
            // not asked for by an action returns to maximised even if the window was normal
            // before.
            m_expectMaximized = isMaximized() || !fromAction;
            showFullScreen();
            statusBar()->setSizeGripEnabled(false);
        }
        break;
    default:
        break;
    }
}

void GUIView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        if (m_leavingFullScreen) {
            // The window system reports its steps out of full screen (full
            // screen without maximised, normal, maximised) until it arrives.
            m_leavingFullScreen = (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
                                  != Qt::WindowMaximized;
        } else if (state & Qt::WindowMaximized) {
            // An expected maximise is used up here. If the window is minimised as well, the
            // expectation is kept, so that restoring it later brings back a maximised window and
            // not full screen.
            if (m_expectMaximized || (state & Qt::WindowMinimized)) {
                m_expectMaximized = bool(state & Qt::WindowMinimized);
            } else if (!m_fullScreenOn) {
                // A maximise of the window system (title bar, double click,
                // snapping) becomes the program's full screen.
                change_window_state(UI_FULL_SCREEN, false);
                // Repeated after the call, since state changes handled inside it may clear the
                // flag.
                m_expectMaximized = true;
            }
        }
        // Only help that minimising has hidden is shown again on restore; help that was already
        // closed stays closed.
        if ((state & Qt::WindowMinimized) && helpOverlay->isVisible()) {
            helpHiddenByMinimize = true;
            helpOverlay->hideHelp();
        } else if (!(state & Qt::WindowMinimized) && helpHiddenByMinimize) {
            helpHiddenByMinimize = false;
            helpOverlay->showHelp(false, false);
        }
    }
    QMainWindow::changeEvent(event);
}

void GUIView::resizeEvent(QResizeEvent *event)
{
    // A new size moves the controls that the balloons point at, so the balloons are collected
    // again before the overlay follows the window.
    if (helpOverlay->isVisible()) {
        collect_help_balloons(false);
        helpOverlay->clearTopic();
        helpOverlay->syncGeometry();
    }
    QMainWindow::resizeEvent(event);
}

void GUIView::moveEvent(QMoveEvent *event)
{
    // A move leaves the layout inside the window alone, so following the geometry is enough.
    if (helpOverlay->isVisible())
        helpOverlay->syncGeometry();
    QMainWindow::moveEvent(event);
}

// Rebuilds all shortcuts from the keyboard settings and ignores the other categories. Pointers to
// the old shortcuts are invalid afterwards.
void GUIView::app_settings_changed(SettingsCategory_enum category)
{
    if (category != SETTINGS_KEYBOARD)
        return;
    qDeleteAll(m_shortcuts);
    m_shortcuts.clear();
    const auto bindings = app_settings::instance().keyboardShortcuts.get();
    const QKeySequence doubleS(Qt::Key_S, Qt::Key_S);
    for (KeyboardShortcut binding : *bindings) {
        // The key sequence "S, S" would need two presses in a row; it is reduced to a single S.
        // The loop variable is a copy, so the stored settings do not change.
        if (binding.key == doubleS)
            binding.key = QKeySequence(Qt::Key_S);
        // Bindings on the same key share one shortcut. Qt treats two enabled shortcuts with equal
        // keys as ambiguous and would not emit activated for them.
        auto found = std::find_if(m_shortcuts.begin(), m_shortcuts.end(),
                                  [&binding](const SkinShortcut *shortcut) { return shortcut->key() == binding.key; });
        SkinShortcut *shortcut = nullptr;
        if (found != m_shortcuts.end()) {
            shortcut = *found;
        } else {
            shortcut = new SkinShortcut(binding.key, this);
            // Shortcuts rebuilt while m_settingsShown is set start out disabled.
            shortcut->setEnabled(!m_settingsShown);
            m_shortcuts.append(shortcut);
            connect(shortcut, &QShortcut::activated, this, &GUIView::receive_keyboard_shortcut_press);
        }
        shortcut->bindings.append(binding);
    }
}

void GUIView::receive_keyboard_shortcut_press()
{
    auto *shortcut = static_cast<SkinShortcut *>(sender());
    // Also covers a null sender, which is not in the list.
    if (!m_shortcuts.contains(shortcut))
        return;
    // Marks the key as held for keyReleaseEvent. It is set before anything is sent, because the
    // shortcut may be gone afterwards.
    shortcut->pressedMarker = true;
    // A copy: a close that restarts may rebuild the shortcuts under us.
    const QList<KeyboardShortcut> bindings = shortcut->bindings;
    for (const KeyboardShortcut &binding : bindings) {
        control_value value = binding.value;
        value.pressed = true;
        // A close asks for confirmation like every other close.
        if (binding.action == UI_CLOSE)
            receive_action(binding.action, binding.channel, value);
        else
            emit send_ui_action(binding.action, binding.channel, value);
        change_window_state(binding.action, false);
    }
}

void GUIView::keyReleaseEvent(QKeyEvent *event)
{
    // A held key produces repeated release events; only the real one ends the press.
    if (!event->isAutoRepeat()) {
        const QKeySequence released(event->key() | int(event->modifiers()));
        for (SkinShortcut *shortcut : qAsConst(m_shortcuts)) {
            if (!shortcut->pressedMarker || released.matches(shortcut->key()) == QKeySequence::NoMatch)
                continue;
            shortcut->pressedMarker = false;
            for (const KeyboardShortcut &binding : qAsConst(shortcut->bindings)) {
                // Only temporary bindings act on release: they were sent with pressed true and now
                // follow with false. The others were complete with the press.
                if (!binding.value.temporary)
                    continue;
                control_value value = binding.value;
                value.pressed = false;
                emit send_ui_action(binding.action, binding.channel, value);
            }
        }
    }
    // Escape only leaves full screen; without the isFullScreen test it would switch it on as well.
    if (event->key() == Qt::Key_Escape && isFullScreen())
        change_window_state(UI_FULL_SCREEN, false);
    remember_released_key(event->key());
}

void GUIView::remember_released_key(int key)
{
    // Shifts the history left by one and overwrites the oldest key, now at the back, with the
    // newest. Because the last ten releases are compared, one Up too many at the start still
    // matches, while a wrong key in between means starting over.
    std::rotate(m_releasedKeys.begin(), m_releasedKeys.begin() + 1, m_releasedKeys.end());
    m_releasedKeys.back() = key;
    if (m_releasedKeys != secretKeys)
        return;
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.youtube.com/results?search_query=dj+mixing+lesson")));
    emit sendScreen(QStringLiteral("secret_lesson"));
}

} // namespace dj::view
