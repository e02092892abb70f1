#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <memory>

namespace dj::audio {

namespace Ui {
class settings_record_ui;
}

// The recording settings page: the mix recording's folder, format, split size
// and compression quality, and the now-playing text file. It keeps the store
// and the runtime record filled from the first start on.
class settings_record_ui : public settings_panel
{
    Q_OBJECT
public:
    // Reads the store, writes back every key (defaults for what is missing)
    // and hands the values to the runtime record, announcing nothing.
    explicit settings_record_ui(QWidget *parent = nullptr);
    ~settings_record_ui() override;

    // A recording value missing from the store or not a number becomes its
    // default, in the page and at once in the store; a text-file value that
    // is missing keeps the page's value.
    void load_settings() override;
    // Writes the controls to the store and publishes them, only after a
    // passing check; otherwise the controls show the store again.
    void save_settings() override;
    // The recording folder must be absolute, without "..", and writable; a
    // missing one is created here. A refused folder is named in a message box.
    bool check_settings() override;
    void revert_settings() override;
    void default_settings() override;

    const RecordSettings &settings() const { return currentSettings; }

public slots:
    void clickedBrowseButton();
    void toggledRadioButton1(bool checked);
    void toggledRadioButton2(bool checked);
    void toggledRadioFull(bool checked);
    void toggledRadioDirect(bool checked);
    void clickedBrowseButtonEnc();
    void lineEditTextChangedEnc(const QString &newtext);

private slots:
    void editingFinished();

private:
    void buildControls();
    void initDefaults();
    void readStoredValues();
    void readTextFileValues();
    // The recording controls from currentSettings (the text-file ones aside).
    void showRecordingValues();
    void showPatternEditor(bool shown);
    // The encoder program and bitrate controls, used by MP3 only.
    void enableMp3Controls(bool enabled);
    void useDirectMode(bool direct);
    void chooseTextFile();

    std::unique_ptr<Ui::settings_record_ui> ui;
    RecordSettings currentSettings;
    RecordSettings defaultSettings;
    // Base of a relative encoder path.
    QString encoderFolder;
    bool checkedOk = false;
    bool announceChanges = false;
};

} // namespace dj::audio
