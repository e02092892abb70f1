#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj::audio {

// The recording settings page: the mix recording's folder, format, split size
// and compression quality, and the now-playing text file. Its controls come
// later; it already keeps the store and the runtime record filled from the
// first start on.
class settings_record_ui : public settings_panel
{
    Q_OBJECT
public:
    // Reads the store, writes back every key (defaults for what is missing)
    // and hands the values to the runtime record, announcing nothing.
    explicit settings_record_ui(QWidget *parent = nullptr);

    // A recording value missing from the store or not a number becomes its
    // default, in the page and at once in the store; a text-file value that
    // is missing becomes its default in the page only.
    void load_settings() override;

    const RecordSettings &settings() const { return currentSettings; }

private:
    void initDefaults();
    void readStoredValues();
    void readTextFileValues();
    void writeStoredValues() const;

    RecordSettings currentSettings;
    RecordSettings defaultSettings;
};

} // namespace dj::audio
