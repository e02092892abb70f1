#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The news popup: a frameless black dialog showing one news page as rich
// text with a Close button. A link the user activates is handed to the owner
// through linkAccesed and closes the dialog.
class NewsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewsDialog(QWidget *parent = nullptr);

    void setHtml(const QString &html);

signals:
    void linkAccesed(const QString &link);

public slots:
    void handleUrl(const QString &link);

private:
    QLabel *m_labelInfo;
    QPushButton *m_buttonClose;
};
