#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dj::audio {

// Asks what becomes of a finished mix recording and keeps the button that
// closed it: 0 Cancel (also the close button and Escape), 1 Save, 2 Save
// Compressed, 3 Save And Share. It writes and sends nothing itself.
class Encoding_options : public QDialog
{
    Q_OBJECT
public:
    Encoding_options();

    int getChoice() const { return choice; }

public slots:
    void saveBTn_pressed();
    void saveCompBtn_pressed();
    void saveShareBtn_pressed();
    void cancelBtn_pressed();

private:
    QPushButton *addButton(QVBoxLayout *buttons, const QString &text);
    void choose(int button);

    int choice = 0;
    QVBoxLayout *mainLayout = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *saveCompressedButton = nullptr;
    QPushButton *saveAndShareButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *iconLabel = nullptr;
};

} // namespace dj::audio
