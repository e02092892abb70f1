#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkReply;

namespace Ui {
class party_upload_widget;
}

namespace dj {

namespace net {
class ServiceConnection;
struct ServiceAnswer;
} // namespace net

// Publishes the browser's main track list as a party on the party service
// and shows its link, its code, the DJ's master code and the link as a QR
// code, to print or save. Upload mode asks the service for the DJ's master
// code, whether a party is already up, and then uploads the playlist; show
// mode only shows the party that is up. Every error box, a refused
// replacement and Cancel close the dialog as rejected.
class party_upload_widget : public QDialog
{
    Q_OBJECT
public:
    party_upload_widget(bool showExisting, QWidget *parent = nullptr);
    ~party_upload_widget() override;

    // The party service's root address setting (category connect).
    static constexpr char kServiceKey[] = "PARTY-api-base";
    // Replies larger than this are refused.
    static constexpr qint64 kReplyLimit = 1024 * 1024;
    // How much of a reply that is not JSON the error box shows.
    static constexpr int kShownReplyChars = 2000;

private slots:
    void upload_button_clicked();
    void cancel_button_clicked();
    void ok_button_clicked();
    void qr_print_clicked();
    void qr_save_clicked();
    void replyFinished(const dj::net::ServiceAnswer &answer);
    void receiveUploadProgress(qint64 bytesSent, qint64 bytesTotal);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class View { Start, Uploading, Result };

    void switchView(View view);
    void requestMasterCode();
    void requestPartyState();
    void uploadPlaylist();
    void send(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray());
    void showParty(const QString &link, const QString &partyCode, const QString &masterCode);
    void showServerError(const QString &title, const QString &text);
    void askToReplace();

    std::unique_ptr<Ui::party_upload_widget> form;
    net::ServiceConnection *networkManager;
    int stage = 6;
    QString partyUid;
    QString masterCode;
    bool showExisting;
    QPointer<QNetworkReply> currentReply;
};

} // namespace dj
