#pragma once

#include <QDialog>

#include <memory>

namespace dj::audio {

namespace Ui {
class Encoding_options;
}

// Asks what becomes of a finished mix recording and keeps the button that
// closed it: 1 Save, also when the dialog is closed by its close button or
// Escape; 0 Cancel; 2 Save Compressed; 3 Save And Share (offered once the
// upload dialogs exist). It writes and sends nothing itself.
class Encoding_options : public QDialog
{
    Q_OBJECT
public:
    Encoding_options();
    ~Encoding_options() override;

    int getChoice() const { return choice; }

public slots:
    void saveBTn_pressed();
    void saveCompBtn_pressed();
    void saveShareBtn_pressed();
    void cancelBtn_pressed();

private:
    void choose(int button);

    int choice = 1;
    std::unique_ptr<Ui::Encoding_options> ui;
};

} // namespace dj::audio
