/*
 * Builds the browser's small windows: two name dialogs, styled message boxes and a busy wheel.
 * Both name dialogs share one row of field and buttons, and their accept checks the text, reports
 * a refusal in a message box and stays open until the text passes. A track's file is renamed
 * inside accept, while a playlist name is left in a field for the caller. The wheel has no timer:
 * its owner calls updatePosition, which follows the owner's geometry and requests a repaint, and
 * each paint turns the bars one step.
 */
#include "view/browser/browser_dialogs.h"

#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>

namespace {

// The wheel's test is "<=", so a call 20 ms after the last accepted one is still skipped and one
// after 21 ms passes.
constexpr qint64 MoveEveryMs = 20;

// Set on the buttons themselves, where it takes precedence over the sheet of the dialog or box
// around them.
const char ButtonSheet[] =
    "QPushButton{background-color:#191919;border:1px solid #60b1d6;border-radius:1px;min-width:6em;padding:6px;"
    "color:#b3b3b3;font:bold 12px \"roboto\";height:20px;width:75px;}"
    "QPushButton:hover{background-color:#2b2b2b;color:white;}"
    "QPushButton:pressed{background-color:#141414;color:#4C4C4C;}"
    "QPushButton:disabled{border:1px solid #111111;color:#4C4C4C;background-color:rgba(38,38,38,50%);}"
    "QPushButton::menu-indicator{image:none;}";
// The order of the rules matters: of equally specific rules the later one wins, and a pressed
// button is also hovered, so the pressed rule has to follow the hover rule.
const char PictureButtons[] =
    "QPushButton{border-image:url(:/closeDialog/res/btn_normal.png);height:23px;width:75px;}"
    "QPushButton:disabled{border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover{border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed{border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{image:none;}";
// Naming the title bar hints explicitly replaces the platform's default set, so a window gets the
// close button but no context help button.
const Qt::WindowFlags DialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                    | Qt::WindowCloseButtonHint;

const char QuestionSheet[] = "QMessageBox{border-width:4px;background:#000000;}"
                             "QLabel{font-weight:bold;color:#E6E6E6;background:transparent;}"
                             "QAbstractButton{font-weight:bold;text-align:center;color:#E6E6E6;}";

// The line of a name dialog: the field, "Cancel" and "Ok" (the default).
void layOut(QDialog *dialog, QLineEdit &edit, QPushButton &ok, QPushButton &cancel, int width)
{
    // The widgets are members of the dialog, not heap objects. Adding them to the layout makes
    // them children of the dialog, and as members they are destroyed before the dialog's base
    // class deletes its remaining children, so they are not deleted twice.
    edit.setFixedWidth(width);
    ok.setText(QDialog::tr("Ok"));
    cancel.setText(QDialog::tr("Cancel"));
    ok.setStyleSheet(QLatin1String(ButtonSheet));
    cancel.setStyleSheet(QLatin1String(ButtonSheet));
    ok.setDefault(true);
    // The row is owned by the dialog it is constructed with.
    auto *row = new QHBoxLayout(dialog);
    row->addWidget(&edit);
    row->addWidget(&cancel);
    row->addWidget(&ok);
    // QDialog::accept is virtual, so the click reaches the override of the derived dialog and its
    // name checks run before anything closes.
    QObject::connect(&ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(&cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Blocks until the notice is dismissed. An empty sheet adds no rules of its own, and the box then
// shows the style it inherits from its parent.
void tell(QWidget *parent, const QString &text, const QString &title, const QString &sheet)
{
    QMessageBox box(parent);
    box.setStandardButtons(QMessageBox::Ok);
    box.setText(text);
    box.setWindowTitle(title);
    box.setStyleSheet(sheet);
    box.exec();
}

} // namespace

namespace dj {

// The last test compares the number of dots with the length: "..." has 3 of 3 and is refused,
// "a.b" has 1 of 3 and passes. Blanks alone are refused too, but the name is not trimmed for the
// caller, so " a" passes with its leading blank.
bool isUsableName(const QString &name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name.count(QLatin1Char('.')) != name.size();
}

} // namespace dj

// The mode and folder are kept for accept, which uses them to decide whether the library is
// searched for the name and where.
ExportFormatPopup::ExportFormatPopup(QWidget *parent, int dialogMode, const QString &targetFolder,
                                     const QString &initialName)
    : QDialog(parent, DialogFlags)
    , mode(dialogMode)
    , folder(targetFolder)
{
    nameEdit.setValidator(&validator);
    setStyleSheet(QStringLiteral(
        "QDialog{ font-weight=bold;border-width: 4px;background:#000000;color:#191919;}QLabel{font-weight: "
        "bold;color:#E6E6E6}"));
    nameEdit.setStyleSheet(QStringLiteral(
        "QLineEdit {background-color: #141414; color:#b3b3b3; border: 2px solid #222222; margin: 1px;}"
        "QLineEdit:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px solid #60b1d6;}"));
    layOut(this, nameEdit, okButton, cancelButton, 200);
    setWindowTitle(tr("Name"));
    nameEdit.setText(initialName);
}

// Returning without calling QDialog::accept keeps the dialog open with the typed text, so the user
// can correct it after each refusal.
void ExportFormatPopup::accept()
{
    // The public field is written before the checks and may hold a refused name, so it counts only
    // once the dialog has ended as accepted.
    name = nameEdit.text();
    if (!dj::isUsableName(name)) {
        tell(this, tr("Enter a valid file name first!"), tr("Export"),
             QStringLiteral("QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QLabel{font-weight: "
                            "bold;color:#E6E6E6}")
                 + QLatin1String(PictureButtons));
        return;
    }
    // A TIDAL playlist is named in the service, never checked against the library.
    if ((mode == 0 || mode == 1) && folder != QLatin1String("TIDAL://")
        && dj::dbase::VPlaylistDatabase::instance()->getPlaylist(folder + QLatin1Char('/') + name)) {
        // Mode 1 words the refusal for a folder and mode 0 for a playlist. Other modes skip the
        // lookup and accept any usable name.
        tell(this,
             mode == 1 ? tr("A folder with this name already exists!") : tr("A playlist with this name already exists!"),
             QString(), QString());
        return;
    }
    QDialog::accept();
}

// Playlist mode leaves the track null, which is how accept tells the modes apart. A null record
// starts with an empty field and later skips the search for a duplicate.
RenameDlg::RenameDlg(const dj::dbase::PlaylistPtr &record, const QString &title)
    : QDialog(nullptr, DialogFlags)
    , playlist(record)
{
    build(title, record ? record->name() : QString());
}

RenameDlg::RenameDlg(const dj::dbase::TrackPtr &file, QWidget *parent, const QString &title,
                     const QString &initialName)
    : QDialog(parent, DialogFlags)
    , track(file)
{
    // The field shows the name without its last suffix: "song.v2.mp3" gives "song.v2", and accept
    // adds "mp3" again for its test. Without a track the dialog edits the given name only.
    build(title, file ? QFileInfo(file->absolutePath()).completeBaseName() : initialName);
}

void RenameDlg::build(const QString &title, const QString &text)
{
    // The field is the validator's parent and deletes it.
    nameEdit.setValidator(new dj::QFNameValidator(&nameEdit));
    nameEdit.setStyleSheet(QStringLiteral(
        "QLineEdit {background-color: #141414; color:#b3b3b3; border: 2px solid #222222;margin: 1px;}"
        "QLineEdit:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px solid #595959;}"));
    setStyleSheet(QStringLiteral("QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QLabel{font-weight: "
                                 "bold;color:#E6E6E6}QGroupBox{font-weight: bold;color:#E6E6E6}"));
    layOut(this, nameEdit, okButton, cancelButton, 300);
    setWindowTitle(title);
    nameEdit.setText(text);
    // With the whole text selected, the first key typed replaces the old name.
    nameEdit.selectAll();
}

// With a track the file is renamed here and the result is read through wasRenamed, while newName
// stays empty. Without one nothing is renamed: the checked text goes into newName and the caller
// applies it.
void RenameDlg::accept()
{
    const QString text = nameEdit.text();
    if (track) {
        const QFileInfo file(track->absolutePath());
        QString refusal;
        // Two dots in a row are refused anywhere, so "a..b" fails as well. The second test looks
        // in the track's own folder for the text plus the old suffix, so an unchanged name finds
        // its own file. An empty text skips that test and goes on to renameTrackFile.
        if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) || text.contains(QLatin1String("..")))
            refusal = tr("A file name may not contain \"/\", \"\\\" or \"..\".");
        else if (!text.isEmpty() && QFileInfo::exists(file.dir().filePath(text + QLatin1Char('.') + file.suffix())))
            refusal = tr("A file with this name already exists!");
        if (!refusal.isEmpty()) {
            tell(this, refusal, QString(), QLatin1String(PictureButtons));
            nameEdit.selectAll();
            return;
        }
        // The flag is set only after the library reports success. A failure falls through to the
        // notice below and leaves the dialog open for another try.
        if (dj::dbase::VPlaylistDatabase::instance()->renameTrackFile(track, text)) {
            renamed = true;
            QDialog::accept();
            return;
        }
        tell(this, tr("The file cannot be renamed"), QString(), QLatin1String(PictureButtons));
        nameEdit.selectAll();
        return;
    }
    const QString sheet = QStringLiteral("QDialog {background:#000000;color:white;}") + QLatin1String(PictureButtons);
    // Tested before the general name check so that an empty field gets its own message; a field of
    // blanks gets the next one.
    if (text.isEmpty()) {
        tell(this, tr("Please enter a name!"), tr("Rename Playlist"), sheet);
        return;
    }
    if (!dj::isUsableName(text)) {
        tell(this, tr("Enter a valid file name first!"), tr("Rename Playlist"), sheet);
        return;
    }
    // The lookup joins the record's path and the new text with a slash. A favourite has no record
    // here, so its name is not compared with the library.
    if (playlist && dj::dbase::VPlaylistDatabase::instance()->getPlaylist(playlist->path() + QLatin1Char('/') + text)) {
        tell(this, tr("A playlist with this name already exists!"), tr("Rename Playlist"), sheet);
        return;
    }
    newName = text;
    QDialog::accept();
}

// As a tool window the wheel is placed in screen coordinates, not in those of its parent. It takes
// no focus, lets mouse events through and has no size until updatePosition first accepts a call.
LoadingWheel::LoadingWheel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Started before any call can ask for the elapsed time; since the last move begins at 0, calls
    // in the first 20 ms do nothing.
    clock.start();
}

void LoadingWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode overwrites the pixels of the last frame with transparency. Blending a
    // transparent colour over them would leave the old bars visible, and the normal mode is
    // restored for the new ones.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // For a width of 100, r is 49, the length 49 - 18 = 31, the bar width 7, the radius 3 and x
    // -3. Each bar then runs from 49 to 18 pixels off the centre, leaving the hub open.
    const int r = int((width() - 1) * 0.5);
    const int length = r - int(r * 0.38);
    const int barWidth = int(length * 0.23);
    const int radius = barWidth / 2;
    const int x = int(-barWidth * 0.5);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        QColor colour(QStringLiteral("#60b1d6"));
        // At frame 0 bar 0 is opaque and bar 11 has an alpha of 1/12. At frame 1 bar 11 is the
        // opaque one; bars are laid out anticlockwise, so the bright one moves 30 degrees
        // clockwise per frame.
        colour.setAlphaF(1.0 - double((frame + quint64(i)) % 12) / 12.0);
        painter.setBrush(colour);
        // Saving and restoring keeps the turns from adding up, as each angle is measured from the
        // upright position.
        painter.save();
        painter.translate(rect().center());
        painter.rotate(-30.0 * i);
        painter.drawRoundedRect(QRect(x, -r, barWidth, length), radius, radius, Qt::AbsoluteSize);
        painter.restore();
    }
    ++frame;
}

// Called repeatedly by the owner. A call that comes too early, or without a parent, returns before
// the time of the last move is changed.
void LoadingWheel::updatePosition()
{
    const qint64 t = clock.elapsed();
    if (t - lastMoveMs <= MoveEveryMs)
        return;
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    const QRect g = owner->geometry();
    // The square fits the owner's width and its height less 50, up to 100: an owner of 400 by 120
    // gives 70. A height below 50 gives a negative side, and the size then stays as it was.
    const int side = std::min({g.width(), g.height() - 50, 100});
    if (side >= 0 && size() != QSize(side, side))
        setFixedSize(side, side);
    // The owner's true centre on the screen, 25 pixels up.
    QRect place(QPoint(), size());
    place.moveCenter(owner->mapToGlobal(owner->rect().center()) - QPoint(0, 25));
    if (place != geometry())
        setGeometry(place);
    lastMoveMs = t;
    // A hidden owner gets no repaint from here, so the animation stands still although the
    // position is kept up to date.
    if (owner->isVisible())
        update();
}

namespace {

// A question or notice of the tree: its text, the warning sign and buttons of the browser's look.
void dressBox(QMessageBox &box, const QString &text, const QString &title, const QList<QAbstractButton *> &buttons)
{
    // Plain text keeps names that contain markup characters from being rendered as rich text.
    box.setWindowTitle(title);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(QPixmap(QStringLiteral(":/closeDialog/res/warning_sign.png")));
    // The normal button picture is loaded just for its size, which becomes the least size of each
    // button.
    const QSize least = QPixmap(QStringLiteral(":/closeDialog/res/btn_normal.png")).size();
    for (QAbstractButton *button : buttons) {
        button->setMinimumSize(least);
        button->setStyleSheet(QLatin1String(ButtonSheet));
        // Text buttons, without the platform's pictures of standard buttons.
        button->setIcon(QIcon());
    }
}

} // namespace

bool dj::askConfirmation(QWidget *parent, const QString &text, const QString &title, const QString &acceptText,
                         const QString &rejectText)
{
    QMessageBox box(parent);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The buttons exist only after setStandardButtons, so they are fetched after it and before
    // their texts are set.
    QAbstractButton *accept = box.button(QMessageBox::Ok);
    QAbstractButton *reject = box.button(QMessageBox::Cancel);
    accept->setText(acceptText);
    reject->setText(rejectText);
    dressBox(box, text, title, {accept, reject});
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and the title bar's close button count as a click on Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    box.setStyleSheet(QLatin1String(QuestionSheet));
    box.exec();
    // Only the accept button consents: a box closed any other way refuses.
    return box.clickedButton() == accept;
}

bool dj::showInformationBox(QWidget *parent, const QString &text, const QString &title, const QString &buttonText)
{
    QMessageBox box(parent);
    box.setStandardButtons(QMessageBox::Ok);
    QAbstractButton *ok = box.button(QMessageBox::Ok);
    ok->setText(buttonText);
    dressBox(box, text, title, {ok});
    box.setDefaultButton(QMessageBox::Ok);
    box.setStyleSheet(QStringLiteral("QDialog{background:#000000;}QLabel{font-weight:bold;color:white;"
                                     "background:#000000;}QAbstractButton{font-weight:bold;text-align:center;"
                                     "color:white;height:23px;width:75px;}"));
    box.exec();
    return true;
}
