#pragma once

#include "common/file_name_validator.h"
#include "dbase/playlist_record.h"
#include "dbase/track_record.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace dj {

// A name that can name a playlist, folder or file: not empty, no separator,
// not made of dots alone ("." and "..").
bool isUsableName(const QString &name);

// A modal question with an accept button (the default) and a reject button
// (also taken by Escape); true only when the accept button was clicked.
bool askConfirmation(QWidget *parent, const QString &text, const QString &title, const QString &acceptText,
                     const QString &rejectText);
// A modal notice with one button; always true.
bool showInformationBox(QWidget *parent, const QString &text, const QString &title, const QString &buttonText);

} // namespace dj

// The name dialog of a new playlist, folder, folder playlist or service
// playlist: refuses an empty name and, for playlists and folders, a name the
// target folder holds already.
class ExportFormatPopup : public QDialog
{
    Q_OBJECT
public:
    ExportFormatPopup(QWidget *parent, int mode, const QString &folder, const QString &initialName);

    QString name;

public slots:
    void accept() override;
    void reject() override { QDialog::reject(); }

private:
    QLineEdit nameEdit;
    QPushButton okButton;
    QPushButton cancelButton;
    int mode;
    QString folder;
    dj::QFNameValidator validator;
};

// The rename dialog of a playlist or folder (playlist mode), of a track's
// file (file mode), or of a favourite (a name only).
class RenameDlg : public QDialog
{
    Q_OBJECT
public:
    RenameDlg(const dj::dbase::PlaylistPtr &playlist, const QString &title);
    RenameDlg(const dj::dbase::TrackPtr &track, QWidget *parent, const QString &title, const QString &initialName);

    QString newName;
    bool wasRenamed() const { return renamed; }

public slots:
    void accept() override;
    void reject() override { QDialog::reject(); }

private:
    void build(const QString &title, const QString &text);

    dj::dbase::PlaylistPtr playlist;
    dj::dbase::TrackPtr track;
    QLineEdit nameEdit;
    QPushButton okButton;
    QPushButton cancelButton;
    bool renamed = false;
};

// The busy indicator: twelve bars turning over the widget that loads.
class LoadingWheel : public QWidget
{
public:
    explicit LoadingWheel(QWidget *parent);
    // The owner's tick: size and place follow the owner, at most every 20 ms.
    void updatePosition();
    quint64 frameCount() const { return frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 frame = 0;
    QElapsedTimer clock;
    qint64 lastMoveMs = 0;
};
