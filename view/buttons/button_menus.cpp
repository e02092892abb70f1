// The menus and file dialogs a skin button opens at a press, before it sends
// its action: loop length, sample file, sampler slot, snap size and loop mode.
#include "view/buttons/button_view.h"

#include "common/app_folders.h"

#include <QFileDialog>
#include <QMenu>
#include <QPointer>

#include <optional>

namespace dj::view {

namespace {

// The choose methods hold the caller in a modal menu or file dialog, write the pick into the
// ButtonAction they are given, and return whether that action is to be sent. The menus are built
// with newMenu and addEntry, where each entry carries its value as data, and runMenu hands the
// picked value back. Menu and dialog run a nested event loop, so the button can be destroyed
// before they return, and members must not be touched until that is ruled out.
const char kMenuStyleSheet[] = "QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}"
                               "QMenu::item:selected{background:#2b2b2b;}"
                               "QMenu::item:disabled{background:#191919;color:darkgray;}";

// The owner is the menu's parent, so a button destroyed early takes the menu with it. Otherwise
// runMenu deletes it.
QMenu *newMenu(QWidget *owner, bool touch, bool styled)
{
    auto *menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_AcceptTouchEvents, touch);
    if (styled)
        menu->setStyleSheet(QLatin1String(kMenuStyleSheet));
    return menu;
}

// Checkable is set before checked, because an action shows a check mark only when it is checkable.
QAction *addEntry(QMenu *menu, const QString &text, const QVariant &data, bool checkable, bool checked)
{
    QAction *entry = menu->addAction(text);
    entry->setData(data);
    entry->setCheckable(checkable);
    entry->setChecked(checked);
    return entry;
}

// Runs a menu of the button at a global position and deletes it. The chosen
// entry's data; nothing when the menu was dismissed or the button was deleted
// while the menu ran.
std::optional<QVariant> runMenu(QWidget *owner, QMenu *menu, const QPoint &at)
{
    // Both pointers turn null by themselves if exec's event loop destroys the button and, with it,
    // the child menu.
    const QPointer<QWidget> alive(owner);
    const QPointer<QMenu> owned(menu);
    QAction *picked = menu->exec(at);
    std::optional<QVariant> choice;
    // The picked action belongs to the menu, so its data is read only while the menu still exists
    // and before it is deleted below.
    if (alive && owned && picked)
        choice = picked->data();
    // Deleting a null pointer does nothing, which covers a menu that went away with its button.
    delete owned;
    return choice;
}

} // namespace

bool button_view::chooseLoopLength(ButtonAction &record, const QPoint &at)
{
    // Lengths in 1/32 beats: 1 for "1/32" up to 2048 for "64".
    static const char *const texts[] = {"1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32", "64"};
    QMenu *menu = newMenu(this, false, false);
    for (int i = 0; i < 12; ++i) {
        // Entry 0 gives 1 for "1/32", entry 5 gives 32 for one beat, entry 11 gives 2048. Powers
        // of two are exact in a double, so the comparison below can use ==.
        const double length = double(1 << i);
        addEntry(menu, QLatin1String(texts[i]), length, true, record.value.value == length);
    }
    if (const std::optional<QVariant> choice = runMenu(this, menu, at)) {
        record.value.kind = CV_SET;
        record.value.value = choice->toDouble();
    }
    // Sent also when dismissed, with the length it had.
    return true;
}

// The chosen path goes into the record's extra value. A cancelled dialog leaves the record as it
// was and returns false.
bool button_view::chooseSampleFile(ButtonAction &record)
{
    const bool save = record.action == UI_SAMPLE_SAVE;
    auto *dialog = new QFileDialog(this, save ? tr("Save sample") : tr("Load sample"));
    dialog->setLabelText(QFileDialog::FileType, tr("Type"));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setDirectory(common::getSamplePacksPath());
    // Only saving is tied to wave files: a name typed without an extension gets one from the
    // default suffix. Loading sets no name filter.
    if (save) {
        dialog->setNameFilter(tr("Wave files (*.wav)"));
        dialog->setDefaultSuffix(QStringLiteral(".wav"));
    }
    const QPointer<button_view> alive(this);
    const QPointer<QFileDialog> owned(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The file names are copied out before the dialog is deleted, and only if it outlived its own
    // event loop.
    const QStringList files = accepted && owned ? owned->selectedFiles() : QStringList();
    delete owned;
    if (!alive || files.isEmpty())
        return false;
    record.value.extra = files.first();
    return true;
}

// Slots are numbered from 1 in the menu and in the record, while the list counts from 0. With no
// slots there is no menu, and the action goes on with the value it had.
bool button_view::chooseSamplerSlot(ButtonAction &record, const QPoint &at)
{
    const QVector<SamplerSlotInfo> &slotList = m_samplers.samplerSlots;
    if (slotList.isEmpty())
        return true;
    QMenu *menu = newMenu(this, false, false);
    for (int n = 1; n <= slotList.size(); ++n) {
        const SamplerSlotInfo &slot = slotList.at(n - 1);
        // The check mark shows a playing slot, so several entries may have one. A slot without a
        // first cell name reads just "3: ".
        addEntry(menu, QString::number(n) + QStringLiteral(": ") + slot.cellNames.value(0), n, true, slot.playing);
    }
    const std::optional<QVariant> choice = runMenu(this, menu, at);
    if (!choice)
        return false;
    record.value.kind = CV_SET;
    record.value.value = choice->toInt();
    return true;
}

bool button_view::chooseSnapSize(ButtonAction &record, const QPoint &at)
{
    QMenu *menu = newMenu(this, true, true);
    const auto add = [&](const QString &text, const QVariant &data) {
        // The sizes are powers of two or zero, exact in a double, so == finds the current one.
        // Only that entry is made checkable; the others stay plain.
        const bool current = data.toDouble() == m_snap_size;
        addEntry(menu, text, data, current, current);
    };
    add(QStringLiteral("1"), 1.0);
    add(QStringLiteral("1/ 2"), 0.5);
    add(QStringLiteral("1/ 4"), 0.25);
    add(QStringLiteral("1/ 8"), 0.125);
    add(QStringLiteral("1/ 16"), 0.0625);
    add(QStringLiteral("1/ 32"), 0.03125);
    add(tr("disabled"), 0);
    const std::optional<QVariant> choice = runMenu(this, menu, at);
    if (!choice)
        return false;
    // The snap size is global.
    record.channel = 0;
    record.value.value = choice->toDouble();
    return true;
}

bool button_view::chooseLoopMode(ButtonAction &record, const QPoint &at)
{
    QMenu *menu = newMenu(this, true, true);
    addEntry(menu, QStringLiteral("AUTO LOOP"), true, m_auto_loop, m_auto_loop);
    addEntry(menu, QStringLiteral("MANUAL LOOP"), false, !m_auto_loop, !m_auto_loop);
    // MANUAL LOOP carries false as its data, so a dismissed menu has to be told apart by the empty
    // optional, not by the value.
    const std::optional<QVariant> choice = runMenu(this, menu, at);
    if (!choice)
        return false;
    record.value.value = choice->toBool() ? 1 : 0;
    return true;
}

} // namespace dj::view
