#pragma once

#include "common/engine_types.h"
#include "view/deck/pack_work.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;

namespace dj {

// Gathers a deck's pack into a folder: the sample files under unique bare
// names, a cover and the description "default.djs"; for an export, packs the
// folder's files into one archive and removes the folder. Works on its own
// copy of the pack, at low priority.
class PackThread : public PackWorkThread
{
    Q_OBJECT
public:
    PackThread(AUDIOPackInfo info, QString packFolder);
    ~PackThread() override;

    QString archive_path; // export only

protected:
    void run() override;

private:
    struct Copy
    {
        QString source;
        QString target;
        qint64 size;
    };
    bool saveFiles(const QVector<Copy> &copies, qint64 total);
    bool exportFiles(const QVector<Copy> &copies, qint64 total, bool generatedCover, qint64 descriptionSize);

    QString pack_folder; // ends with a separator
    AUDIOPackInfo pack_info;
};

// The save (mode 1) and export (mode 2) of a deck's sample pack: asks for the
// name of a save, then shows the pack thread's progress and ends with its
// result. The caller runs it modally.
class sample_pack_widget : public QDialog
{
    Q_OBJECT
public:
    sample_pack_widget(AUDIOPackInfo info, QWidget *parent);
    ~sample_pack_widget() override;

    // Export: gathers the pack in a temporary folder of its own and writes archivePath.
    void start_pack(const QString &archivePath);
    // The folder a save went to; empty when no pack was written there.
    QString pack_name() const { return pack_folder; }

public slots:
    void receiveUnpackProgress(float status);
    void UploadFinished(bool status);
    void onAcceptButtonPressed();
    void onCancelButtonPressed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showWorking();
    void startThread(const QString &folder, const QString &archivePath);

    QLabel *_labelInfo;
    QLineEdit *_packNameLineEdit;
    QProgressBar *_progressBar;
    QSpacerItem *m_progressSpacer;
    QPushButton *_confirmPushButton;
    QPushButton *_cancelButton;
    PackThread *pack_thread = nullptr;
    AUDIOPackInfo pack_info;
    QString pack_folder;
};

} // namespace dj
