#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;

// The small frameless window shown when a controller connects: its name and
// picture and, when a newer firmware is known for it, a message with Update
// (opens the firmware's web page) and Ignore. Without newer firmware it closes
// itself 3 s after it shows, or at a click.
class popup_connected : public QDialog
{
    Q_OBJECT
public:
    // picture: a PNG in Base64, may be empty (the neutral controller picture).
    popup_connected(const QString &name, const QString &picture, bool newFirmware, QWidget *parent = nullptr);
    ~popup_connected() override;

    void setFirmwareUrl(const QString &url);

signals:
    void windowClosed();

public slots:
    void closeWindow();
    void Update();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QTimer timer;
    bool newFirmware;
    QString firmwareUrl;
};
