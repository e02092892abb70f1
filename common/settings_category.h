#pragma once

#include <QMetaType>

// Categories of settings. 0-14 each own one element under the root of
// config.xml; 15-17 only announce changes through the settings hub.
enum SettingsCategory_enum : qint32 {
    SETTINGS_AUDIO = 0,
    SETTINGS_CONNECT = 1,
    SETTINGS_EFFECTS = 2,
    SETTINGS_SKIN = 3,
    SETTINGS_MIDI = 4,
    SETTINGS_MAPPING = 5,
    SETTINGS_KEYBOARD = 6,
    SETTINGS_DB = 7,
    SETTINGS_RECORD = 8,
    SETTINGS_EDITOR = 9,
    SETTINGS_GENERAL = 10,
    SETTINGS_DECK = 11,
    SETTINGS_MIXER = 12,
    SETTINGS_BROWSER = 13,
    SETTINGS_ABOUT = 14,
    SETTINGS_EQ_ENABLED = 15,
    SETTINGS_LIMITER_ENABLED = 16,
    SETTINGS_WAVEFORM_THEME = 17,
};

// Number of categories that have an element in config.xml (0-14).
constexpr int settingsCategoryCount = 15;

Q_DECLARE_METATYPE(SettingsCategory_enum)
