#pragma once

// What the pack dialogs share: their worker threads' two reports and the box
// that tells a failed pack operation.

#include <QString>
#include <QThread>

class QWidget;

namespace dj {

// A thread that writes or reads a pack: its progress in percent, then its result.
class PackWorkThread : public QThread
{
    Q_OBJECT
signals:
    void statusChanged(float status);
    void UploadFinished(bool status);
};

// A modal box titled title with text and an Ok button (also the Escape
// answer), on the dialogs' black background with buttonStyle added.
void showPackError(QWidget *parent, const QString &title, const QString &text, const QString &buttonStyle);

} // namespace dj
