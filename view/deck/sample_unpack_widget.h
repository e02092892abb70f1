#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"
#include "view/deck/pack_work.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QWidget;

namespace dj {

// Unpacks a sample-pack archive into its folder of the samples folder, at low
// priority.
class UnpackThread : public PackWorkThread
{
    Q_OBJECT
public:
    UnpackThread(QString archivePath, QString targetFolder);
    ~UnpackThread() override;

protected:
    void run() override;

private:
    QString archive_path;
    QString target_folder;
};

// The import of a ".djz" pack that a load request named: unpacks it into the
// samples folder's folder of the archive's base name, asking first when that
// folder exists, and sends the request again naming the unpacked
// "default.djs". Frameless, shown without blocking, deleted when it closes.
class sample_unpack_widget : public QDialog
{
    Q_OBJECT
public:
    sample_unpack_widget(int action, int channel, control_value value, bool skipQuestion, QWidget *parent);
    ~sample_unpack_widget() override;

signals:
    void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);

public slots:
    void receiveUnpackProgress(float status);
    void UploadFinished(bool status);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();

    QWidget *verticalLayoutWidget;
    QLabel *labelWait;
    QProgressBar *progressBar;
    UnpackThread *unpack_thread = nullptr;
    QString archive_path;
    QString target_folder;
    control_value request_value;
    int request_channel;
    int request_action;
    bool skip_question;
};

} // namespace dj
