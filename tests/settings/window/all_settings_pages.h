#pragma once

// Every page of the settings window registered with the store under its
// category, the general, deck and recording pages each in a group of its own,
// as the program registers them at start-up.

#include "audio/zpeffects/effect_config.h"
#include "common/settings_manager.h"
#include "online/updates/update_checker.h"
#include "settings/about/settings_about.h"
#include "settings/accounts/settings_connect.h"
#include "settings/audio/settings_audio.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_keyboard_control.h"
#include "settings/controllers/settings_mapping.h"
#include "settings/effects/settings_effects.h"
#include "settings/general/settings_browser.h"
#include "settings/general/settings_deck.h"
#include "settings/general/settings_general_ui.h"
#include "settings/general/settings_mixer_ui.h"
#include "settings/recording/settings_record_ui.h"
#include "settings/window/settings_panel_group.h"

namespace dj::test {

class AllSettingsPages
{
public:
    explicit AllSettingsPages(settings_manager *store)
    {
        store->set_panel(SETTINGS_AUDIO, new audio::settings_audio);
        store->set_panel(SETTINGS_CONNECT, new settings_connect);
        store->set_panel(SETTINGS_EFFECTS, new audio::settings_effects(&effects));
        store->set_panel(SETTINGS_MIDI, new settings_hardware_control);
        store->set_panel(SETTINGS_MAPPING, new settings_mapping);
        store->set_panel(SETTINGS_KEYBOARD, new settings_keyboard_control);
        store->set_panel(SETTINGS_RECORD, grouped(new audio::settings_record_ui));
        store->set_panel(SETTINGS_GENERAL, grouped(new settings_general_ui));
        store->set_panel(SETTINGS_DECK, grouped(new settingsDeck));
        store->set_panel(SETTINGS_MIXER, new settings_mixer_ui);
        store->set_panel(SETTINGS_BROWSER, new settings_browser);
        store->set_panel(SETTINGS_ABOUT, new settings_about(&checker));
    }

    // What the effects and about pages work with; kept until the store lets
    // the pages go.
    common::updateChecker checker;
    audio::EffectConfig effects;

private:
    static settings_panel_group *grouped(settings_panel *page)
    {
        auto *group = new settings_panel_group;
        group->addPanel(page);
        return group;
    }
};

} // namespace dj::test
