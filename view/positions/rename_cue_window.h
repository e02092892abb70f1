#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace dj::view {

// The small modal box that renames a cue: the current name, all of it
// selected, and a "Done" button; Return accepts, Escape cancels.
class rename_cue_window : public QDialog
{
    Q_OBJECT
public:
    rename_cue_window(QWidget *parent, const QString &name);

    QString name() const;

    using QDialog::done;

public slots:
    // Accepts the dialog.
    void done();

private:
    QLineEdit *m_edit;
    QPushButton *m_button;
};

} // namespace dj::view
