/*
 * Runs the dialog that uploads a list of tracks to a web service as a party, or shows the party
 * already there. The requests form a chain: send starts one, and replyFinished parses its JSON
 * answer and picks the next step by stage, so stage must be set before send is called. Stage 0
 * fetches the master code, 1 the party's state and 2 uploads; 3, 5 and 6 stand for failed,
 * cancelled and idle. currentReply holds the request under way. A failed request ends in a message
 * box whose closing rejects the dialog.
 */
#include "view/online/party_upload_widget.h"

#include "ui_party_upload_widget.h"

#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "common/utilities.h"
#include "dbase/vplaylist_database.h"
#include "online/net/service_connection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

namespace dj {

namespace {

// The selectors that start with # match object names of the form, so renaming those elements there
// drops their borders. The constructor appends the button style after this text, so on equal
// selectors the appended rules win.
constexpr char kStyle[] =
    "QDialog{background:#000000;}"
    "QLabel{font-weight:bold;color:#E6E6E6;}"
    "QCheckBox{font-weight:bold;color:#E6E6E6;}"
    "QCheckBox::indicator{width:15px;height:15px;}"
    "QCheckBox::indicator:unchecked{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QCheckBox::indicator:checked{image:url(:/sampler/checkbox_selected_settings.png);}"
    "QComboBox{color:#b3b3b3;background:#191919;border:1px solid black;}"
    "QTableView{background:#191919;color:white;}"
    "QTabBar::tab{background:#191919;color:#b3b3b3;}"
    "QScrollBar:vertical{background:black;width:11px;}"
    "QScrollBar::up-arrow{image:url(:/browser/scroll_top_arrow.svg);}"
    "QScrollBar::down-arrow{image:url(:/browser/scroll_bottom_arrow.svg);}"
    "QProgressBar{border:1px solid grey;border-radius:2px;text-align:center;}"
    "QProgressBar::chunk{background-color:#05B8CC;width:10px;}"
    "#_windowFrame{border:1px solid #4f4f4f;padding:2px;}"
    "#_line1,#_line2{border:1px solid #4f4f4f;}"
    "QLineEdit{color:white;background:darkgray;border:2px solid darkgray;selection-background-color:blue;}"
    "QPushButton{min-width:75px;max-width:75px;min-height:23px;max-height:23px;}";

// Whole seconds as hours, minutes and seconds of at least two digits each.
QString partyTime(const QString &seconds)
{
    // The fraction is cut off, not rounded: "3725.9" gives 01:02:05. Text that isn't a number
    // reads as 0 and gives 00:00:00. Hours aren't wrapped into days, so 360000 seconds give
    // 100:00:00.
    const qint64 whole = qint64(seconds.toDouble());
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3").arg(two(whole / 3600), two(whole / 60 % 60), two(whole % 60));
}

// A value from the service that goes into a request path, kept to one path segment.
QString pathSegment(const QString &value)
{
    // A slash is encoded too, so "a/b" becomes "a%2Fb" and can't add a path level. The encoded
    // text is plain ASCII, which Latin-1 holds without loss.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QByteArray agent()
{
    return "QUAVEX " + QCoreApplication::applicationVersion().toUtf8();
}

} // namespace

party_upload_widget::party_upload_widget(bool showExisting, QWidget *parent)
    : QDialog(parent)
    , form(std::make_unique<Ui::party_upload_widget>())
    , networkManager(new net::ServiceConnection(tr("The party service"), QLatin1String(kServiceKey), {}, this))
    , showExisting(showExisting)
{
    // The DJ's identity travels in the paths: over https only, never redirected elsewhere.
    networkManager->setHttpsOnly(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    form->setupUi(this);
    setStyleSheet(QLatin1String(kStyle) + QLatin1String(common::darkButtonStyle));

    // These connections look the slots up by name at run time: a renamed slot still compiles, but
    // its button then does nothing except log a warning.
    connect(form->_startUploadPushButton, SIGNAL(clicked()), this, SLOT(upload_button_clicked()));
    connect(form->_cancelUploadPushButton, SIGNAL(clicked()), this, SLOT(cancel_button_clicked()));
    connect(form->_okPushButton, SIGNAL(clicked()), this, SLOT(ok_button_clicked()));
    connect(form->_printPushButton, SIGNAL(clicked()), this, SLOT(qr_print_clicked()));
    connect(form->_savePushButton, SIGNAL(clicked()), this, SLOT(qr_save_clicked()));
    stage = 6;

    settings_manager *settings = settings_manager::instance();
    partyUid = settings->get_value(SETTINGS_GENERAL, QStringLiteral("party-uid"));
    // The identifier is created once and stored, so later openings ask the service with the same
    // one.
    if (partyUid.isEmpty()) {
        partyUid = common::createUuid();
        settings->set_value(SETTINGS_GENERAL, QStringLiteral("party-uid"), partyUid);
    }

    switchView(View::Start);
    // Cleared before the request below can start; doing it afterwards would lose the reply that
    // cancel_button_clicked has to abort.
    currentReply = nullptr;
    form->_partyNameLineEdit->setText(tr("My Party"));

    // Showing an existing party skips the name form and goes straight to the lookup. Only the two
    // lookup requests run here, so the bar ends at 200 and the master code, which sets it to 100,
    // fills half of it.
    if (showExisting) {
        requestMasterCode();
        form->_uploadPartyProgressBar->setMaximum(200);
        switchView(View::Uploading);
        form->_statusLabel->setText(QString());
    }
}

party_upload_widget::~party_upload_widget() = default;

void party_upload_widget::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void party_upload_widget::switchView(View view)
{
    const bool start = view == View::Start, uploading = view == View::Uploading, result = view == View::Result;
    form->_partyNameLabel->setVisible(start);
    form->_partyNameLineEdit->setVisible(start);
    // The name field also stores the party's name after it is hidden: the upload, the result view
    // and the printout read it from there.
    form->_partyNameLineEdit->setReadOnly(!start);
    form->_privateParty->setVisible(false);
    form->_statusLabel->setVisible(!start);
    form->_uploadPartyProgressBar->setVisible(uploading);
    for (QWidget *shown : std::initializer_list<QWidget *>{form->_uploadSuccessLabel, form->_uploadURLLabel,
                                                           form->_partyCodeLabel, form->_masterCodeLabel,
                                                           form->_QRWidget, form->_line1, form->_line2,
                                                           form->_okPushButton, form->_printPushButton,
                                                           form->_savePushButton})
        shown->setVisible(result);
    form->_startUploadPushButton->setVisible(start);
    form->_cancelUploadPushButton->setVisible(!result);
}

void party_upload_widget::upload_button_clicked()
{
    switchView(View::Uploading);
    form->_statusLabel->setText(tr("Uploading %1 to server.").arg(form->_partyNameLineEdit->text()));
    // Paints the new view at once instead of waiting for the event loop, before the request is
    // started.
    repaint();
    requestMasterCode();
}

void party_upload_widget::cancel_button_clicked()
{
    stage = 5;
    if (currentReply) {
        // The stopped request ends in its error box, which closes the dialog.
        net::ServiceConnection::abort(currentReply);
        // The dialog isn't rejected here as well, since the box of the aborted request does that
        // when it closes.
        return;
    }
    reject();
}

void party_upload_widget::ok_button_clicked()
{
    accept();
}

void party_upload_widget::send(const QByteArray &method, const QString &path, const QByteArray &body)
{
    net::ServiceCall call;
    call.method = method;
    call.target = path;
    call.body = body;
    // The body is asked for unparsed because replyFinished does the JSON parsing and shows the
    // start of a body that fails it.
    call.kind = net::AnswerKind::Raw;
    call.maxBytes = kReplyLimit;
    call.keepOrigin = true;
    call.headers = {{"User-Agent", agent()}, {"X-Custom-User-Agent", agent()}};
    if (!body.isEmpty())
        call.headers += {{"Content-Type", "application/json"}, {"Content-Length", QByteArray::number(body.size())}};
    // The reply is kept for cancelling and for upload progress. It can be null, hence the check
    // before connecting.
    currentReply = networkManager->reply(
        networkManager->send(call, [this](const net::ServiceAnswer &answer) { replyFinished(answer); }));
    if (currentReply)
        connect(currentReply, &QNetworkReply::uploadProgress, this, &party_upload_widget::receiveUploadProgress);
}

void party_upload_widget::requestMasterCode()
{
    stage = 0;
    send("GET", QStringLiteral("/dj/") + pathSegment(partyUid));
}

// Needs masterCode from the answer to stage 0, since it is part of the path.
void party_upload_widget::requestPartyState()
{
    stage = 1;
    send("GET", QLatin1Char('/') + pathSegment(masterCode) + QStringLiteral("/playlist/"));
}

void party_upload_widget::replyFinished(const net::ServiceAnswer &answer)
{
    // Cleared first because the steps below may send the next request, which stores its own reply
    // here; clearing at the end would wipe that one.
    currentReply = nullptr;
    if (!answer.ok) {
        showServerError(tr("The server returned error "), answer.errorText);
        return;
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        showServerError(tr("Could not parse server reply"), QString::fromUtf8(answer.body).left(kShownReplyChars));
        return;
    }
    // Valid JSON that isn't an object gives an empty object here, and missing members then read as
    // empty text or false.
    const QJsonObject reply = document.object();
    qDebug() << "upload stage: " << stage;
    switch (stage) {
    case 0:
        masterCode = reply.value(QLatin1String("uniq_code")).toString();
        form->_uploadPartyProgressBar->setValue(100);
        requestPartyState();
        break;
    case 1: {
        const bool active = reply.value(QLatin1String("is_actived")).toBool();
        // When uploading, an active party is replaced only after the user agrees, and an inactive
        // one is uploaded over without asking. When showing, an active party fills the result view
        // and an inactive one ends in the error box.
        if (!showExisting) {
            if (active)
                askToReplace();
            else
                uploadPlaylist();
        } else if (active) {
            // Has to come before showParty, which takes the name from this field.
            form->_partyNameLineEdit->setText(reply.value(QLatin1String("name")).toString());
            showParty(reply.value(QLatin1String("short_url")).toString(), reply.value(QLatin1String("code")).toString(),
                      masterCode);
        } else {
            showServerError(tr("No playlist"), tr("No playlist uploaded to server"));
        }
        break;
    }
    case 2:
        showParty(reply.value(QLatin1String("short_url")).toString(), reply.value(QLatin1String("code")).toString(),
                  masterCode);
        break;
    // The remaining stages expect no answer, so one that parses correctly is dropped.
    default:
        break;
    }
}

void party_upload_widget::askToReplace()
{
    auto *box = new QMessageBox(QMessageBox::Question, tr("Playlist exists"), tr("You have already a Party. Replace it?"),
                                QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is opened without blocking, so the work goes on in this handler. Any answer but Yes
    // closes the whole dialog and leaves the party on the service as it is.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            uploadPlaylist();
            return;
        }
        stage = 6;
        reject();
    });
    box->open();
}

void party_upload_widget::uploadPlaylist()
{
    form->_uploadPartyProgressBar->setValue(200);
    stage = 2;
    const dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    // Without a library the list is empty, and the party is uploaded with nb_piste 0 and an empty
    // pistes array.
    const dbase::TrackList tracks = library ? library->getCurrentTracks(0) : dbase::TrackList();
    QJsonArray pistes;
    for (const dbase::TrackPtr &track : tracks) {
        using dbase::TrackField;
        pistes.append(QJsonObject{{QStringLiteral("id_piste"), track->value(TrackField::absolutepath)},
                                  {QStringLiteral("album"), track->value(TrackField::album)},
                                  {QStringLiteral("artist"), track->value(TrackField::artist)},
                                  {QStringLiteral("title"), track->value(TrackField::title)},
                                  {QStringLiteral("time"), partyTime(track->value(TrackField::length))}});
    }
    // QJsonObject keeps its members in the order of their names.
    const QJsonObject party{{QStringLiteral("name"), form->_partyNameLineEdit->text()},
                            {QStringLiteral("nb_piste"), tracks.size()},
                            {QStringLiteral("is_private"), form->_privateParty->isChecked()},
                            {QStringLiteral("pistes"), pistes}};
    send("PUT", QLatin1Char('/') + pathSegment(masterCode) + QStringLiteral("/playlist/upload"),
         QJsonDocument(party).toJson(QJsonDocument::Compact));
}

void party_upload_widget::showParty(const QString &link, const QString &partyCode, const QString &masterCode)
{
    // The link is escaped for both places because the label reads it as markup. Passing both
    // values in one arg call keeps a "%2" inside the link from being taken for the second
    // placeholder.
    form->_uploadURLLabel->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), link.toHtmlEscaped()));
    form->_partyCodeLabel->setText(tr("Party code: %1").arg(partyCode));
    form->_masterCodeLabel->setText(tr("My MASTER code: %1").arg(masterCode));
    // The QR code gets the link unescaped, as a scanner must read the plain address.
    form->_QRWidget->setText(link);
    switchView(View::Result);
    const QString name = form->_partyNameLineEdit->text();
    form->_uploadSuccessLabel->setText(tr("%1 successfully created.").arg(name));
    form->_statusLabel->setText(tr("%1 with QUAVEX Master.").arg(name));
}

void party_upload_widget::showServerError(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // However the box is closed, the dialog is rejected with it, so a failed request can't be
    // retried in the same dialog.
    connect(box, &QMessageBox::finished, this, [this] {
        stage = 3;
        reject();
    });
    box->open();
}

void party_upload_widget::receiveUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // Requests without a body report a total of zero or an unknown one; skipping them avoids a
    // division by zero and leaves the bar where the stages put it.
    if (bytesTotal <= 0)
        return;
    // The upload covers the bar from 200 to 1000, after the lookups' 200: half the bytes sent
    // gives 0.5 * 800 + 200 = 600.
    form->_uploadPartyProgressBar->setValue(int(double(bytesSent) / double(bytesTotal) * 800.0 + 200.0));
}

void party_upload_widget::qr_print_clicked()
{
    // The dialog holds only a bare pointer to the printer. The handler's shared copy keeps the
    // printer alive after this method returns, for as long as the dialog's connection exists.
    auto printer = std::make_shared<QPrinter>(QPrinter::ScreenResolution);
    auto *dialog = new QPrintDialog(printer.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QPrintDialog::finished, this, [this, printer](int result) {
        if (result != QDialog::Accepted)
            return;
        QPainter painter;
        if (!painter.begin(printer.get())) {
            qWarning() << "The party's QR code could not be printed";
            return;
        }
        painter.drawText(20, 20, tr("%1 with QUAVEX Master.").arg(form->_partyNameLineEdit->text()));
        painter.drawImage(20, 40, form->_QRWidget->image());
        painter.end();
    });
    dialog->open();
}

void party_upload_widget::qr_save_clicked()
{
    // Taken when the dialog opens and copied into the handler, so the saved picture is the one
    // shown at the click.
    const QImage image = form->_QRWidget->framedImage();
    auto *dialog = new QFileDialog(this, tr("Save"), QStringLiteral("QUAVEX_Party"), tr("(*.bmp);; (*.jpg);;(*.png)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog asks before it replaces a file.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    connect(dialog, &QFileDialog::fileSelected, this, [this, image](const QString &name) {
        // The name's last three characters name the format, as typed.
        const QByteArray format = name.right(3).toLatin1();
        // "party.png" gives "png", which is in the list. The comparison is case-sensitive and the
        // list holds lower-case names, so "PNG" is refused; a refusal is only logged, while a
        // failed write below also shows a box.
        if (!QImageWriter::supportedImageFormats().contains(format)) {
            qWarning() << "The party's QR code was not saved: no image format" << format;
            return;
        }
        if (!image.save(name, format.constData())) {
            qWarning() << "The party's QR code was not saved as" << name;
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Save"), tr("Could not save %1").arg(name),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    });
    dialog->open();
}

} // namespace dj
