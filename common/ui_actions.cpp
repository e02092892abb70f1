/*
 * Holds the table of the user interface actions and converts between its ids and the texts that
 * name actions and decks. The compiler checks the table and derives from it the longest keyword
 * and a hash index, so nothing is built at run time and no order of calls is required.
 * parseUIAction folds a text, hashes it on the way and follows the index to a table row;
 * uiActionKeyword goes back by plain indexing, which works because row n describes action n. For
 * deck numbers, parseDeckField reuses the character filtering and case folding of the action
 * parser, and deckFieldToString writes the text back.
 */
#include "common/ui_actions.h"

#include <algorithm>
#include <limits>

namespace dj::common {

// Each row gives the id, the category, the keyword and a description. A row's position must equal
// its id, so a new action goes where its enum value puts it; a row dropped from the middle shifts
// the later ones and stops the build at the assertion below. Keywords have to be ASCII, since the
// lookup rejects other characters, but may be written in mixed case, as resetBPM is, since both
// sides of a comparison are lower-cased. Lengthening the longest keyword needs no other edit,
// because the buffer size is computed from the table.
constexpr std::array<dj::UIActionInfo, dj::UI_ACTION_COUNT> uiActions = {{
    {UI_NOTHING, ACTION_CATEGORY_INTERNAL, "nothing",
     "<b>NOTHING</b><br>Useful to make a zone react to the mouse with no action"},
    {UI_CLOSE, ACTION_CATEGORY_WINDOW, "close", "Close the program"},
    {UI_MINIMIZE, ACTION_CATEGORY_WINDOW, "minimize", "Minimize the main window"},
    {UI_MAXIMIZE, ACTION_CATEGORY_WINDOW, "maximize", "Maximize the main window"},
    {UI_FULL_SCREEN, ACTION_CATEGORY_WINDOW, "full_screen", "Switch full screen mode on or off"},
    {UI_ABOUT, ACTION_CATEGORY_WINDOW, "about", "Show the about page"},
    {UI_BROWSER_UPDATEVIEW, ACTION_CATEGORY_BROWSER, "browser_updateview",
     "Refresh the browser view"},
    {UI_BROWSER_ADDITEM, ACTION_CATEGORY_BROWSER, "browser_additem", "Add an item to the browser"},
    {UI_BROWSER_DELETEITEM, ACTION_CATEGORY_BROWSER, "browser_deleteitem",
     "Delete the selected browser item"},
    {UI_BROWSER_RENAMEITEM, ACTION_CATEGORY_BROWSER, "browser_renameitem",
     "Rename the selected browser item"},
    {UI_PLAY, ACTION_CATEGORY_TRANSPORT, "play", "Play the deck"},
    {UI_PAUSE, ACTION_CATEGORY_TRANSPORT, "pause", "Pause the deck"},
    {UI_STOP, ACTION_CATEGORY_TRANSPORT, "stop",
     "Stop the deck and go back to the start of the track"},
    {UI_SYNC, ACTION_CATEGORY_TRANSPORT, "sync", "Switch sync with the tempo master on or off"},
    {UI_SYNC_ON, ACTION_CATEGORY_TRANSPORT, "sync_on", "Sync the deck with the tempo master"},
    {UI_PLAY_PAUSE, ACTION_CATEGORY_TRANSPORT, "play_pause", "Play or pause the deck"},
    {UI_PLAY_LIVE, ACTION_CATEGORY_TRANSPORT, "play_live", "Play the deck live"},
    {UI_CUE_STOP, ACTION_CATEGORY_CUES, "cue_stop",
     "CUE button: set or go back to the main cue and stop; hold to preview"},
    {UI_CUE_PLAY, ACTION_CATEGORY_CUES, "cue_play", "Play from the main cue (cue play)"},
    {UI_MIX, ACTION_CATEGORY_INTERNAL, "mix", "Mix the given track into the next deck"},
    {UI_MIX_LOAD, ACTION_CATEGORY_INTERNAL, "mix_load", "Load the given track for the next mix"},
    {UI_SELECT, ACTION_CATEGORY_INTERNAL, "select", "Select the deck as tempo master"},
    {UI_MASTER_VOLUME, ACTION_CATEGORY_MIXER, "master_volume", "Master volume"},
    {UI_HEADPHONE_VOLUME, ACTION_CATEGORY_MIXER, "headphone_volume", "Headphone volume"},
    {UI_HEADPHONE_MIX, ACTION_CATEGORY_MIXER, "headphone_mix", "Headphone cue/master mix"},
    {UI_HEADPHONE_CUE, ACTION_CATEGORY_MIXER, "headphone_cue", "Headphone cue/master mix"},
    {UI_MIC_VOLUME, ACTION_CATEGORY_MIXER, "mic_volume", "Microphone volume"},
    {UI_MIC_START, ACTION_CATEGORY_MIXER, "mic_start", "Start the microphone"},
    {UI_MIC_STOP, ACTION_CATEGORY_MIXER, "mic_stop", "Stop the microphone"},
    {UI_MIC_START_STOP, ACTION_CATEGORY_MIXER, "mic_start_stop", "Start or stop the microphone"},
    {UI_PITCH, ACTION_CATEGORY_PITCH_AND_KEY, "pitch", "Pitch (tempo) fader"},
    {UI_PITCH_RESET, ACTION_CATEGORY_PITCH_AND_KEY, "pitch_reset", "Reset the pitch to 0"},
    {UI_PITCH_BEND, ACTION_CATEGORY_PITCH_AND_KEY, "pitch_bend", "Pitch bend (nudge)"},
    {UI_PITCH_RANGE, ACTION_CATEGORY_PITCH_AND_KEY, "pitch_range", "Change the pitch range"},
    {UI_CROSSFADER, ACTION_CATEGORY_MIXER, "crossfader", "Crossfader"},
    {UI_LEVEL, ACTION_CATEGORY_MIXER, "level", "Deck volume"},
    {UI_LEVEL_LEFT, ACTION_CATEGORY_MIXER, "level_left", "Left level"},
    {UI_LEVEL_RIGHT, ACTION_CATEGORY_MIXER, "level_right", "Right level"},
    {UI_GAIN, ACTION_CATEGORY_MIXER, "gain", "Deck gain"},
    {UI_BASS, ACTION_CATEGORY_MIXER, "bass", "Equalizer bass"},
    {UI_KILL_BASS, ACTION_CATEGORY_MIXER, "kill_bass", "Kill the bass band"},
    {UI_BASSFADER, ACTION_CATEGORY_MIXER, "bassfader", "Bass band fader"},
    {UI_MEDIUM, ACTION_CATEGORY_MIXER, "medium", "Equalizer medium"},
    {UI_KILL_MEDIUM, ACTION_CATEGORY_MIXER, "kill_medium", "Kill the medium band"},
    {UI_MEDIUMFADER, ACTION_CATEGORY_MIXER, "mediumfader", "Medium band fader"},
    {UI_HIGH, ACTION_CATEGORY_MIXER, "high", "Equalizer high"},
    {UI_KILL_HIGH, ACTION_CATEGORY_MIXER, "kill_high", "Kill the high band"},
    {UI_HIGHFADER, ACTION_CATEGORY_MIXER, "highfader", "High band fader"},
    {UI_EQ_RESET, ACTION_CATEGORY_MIXER, "eq_reset", "Reset the equalizer of the deck"},
    {UI_MENU, ACTION_CATEGORY_INTERNAL, "menu", "Open the menu"},
    {UI_SETTINGS, ACTION_CATEGORY_WINDOW, "settings", "Open the settings"},
    {UI_EFFECT_SELECT, ACTION_CATEGORY_EFFECTS, "effect_select",
     "Select an effect of the effect unit"},
    {UI_LOOP, ACTION_CATEGORY_LOOPS, "loop", "Loop on or off"},
    {UI_LOOP_IN, ACTION_CATEGORY_LOOPS, "loop_in", "Set the loop start (loop in)"},
    {UI_LOOP_OUT, ACTION_CATEGORY_LOOPS, "loop_out", "Set the loop end (loop out)"},
    {UI_LOOP_LENGTH, ACTION_CATEGORY_LOOPS, "loop_length", "Change the loop length"},
    {UI_LOOP_SELECT, ACTION_CATEGORY_LOOPS, "loop_select", "Select the loop length"},
    {UI_LOOP_SHIFT, ACTION_CATEGORY_LOOPS, "loop_shift", "Shift the loop"},
    {UI_LOOP_HALF, ACTION_CATEGORY_LOOPS, "loop_half", "Halve the loop length"},
    {UI_LOOP_DOUBLE, ACTION_CATEGORY_LOOPS, "loop_double", "Double the loop length"},
    {UI_LOOP_HALF_DOUBLE, ACTION_CATEGORY_LOOPS, "loop_half_double",
     "Halve or double the loop length"},
    {UI_SET_CUE, ACTION_CATEGORY_CUES, "set_cue", "Set a cue point"},
    {UI_GOTO_CUE, ACTION_CATEGORY_CUES, "goto_cue", "Go to a cue point"},
    {UI_DELETE_CUE, ACTION_CATEGORY_CUES, "delete_cue", "Delete a cue point"},
    {UI_SONG_POS, ACTION_CATEGORY_INTERNAL, "song_pos", "Song position"},
    {UI_SCRATCH, ACTION_CATEGORY_TRANSPORT, "scratch", "Scratch with the jog wheel"},
    {UI_SCRATCH_TOUCHWHEEL, ACTION_CATEGORY_TRANSPORT, "scratch_touchwheel",
     "Scratch with a touch-sensitive jog wheel"},
    {UI_TOUCH_WHEEL, ACTION_CATEGORY_TRANSPORT, "touch_wheel", "Jog wheel touched or released"},
    {UI_TURN_WHEEL, ACTION_CATEGORY_TRANSPORT, "turn_wheel", "Jog wheel turned"},
    {UI_SKIP_BEAT, ACTION_CATEGORY_TRANSPORT, "skip_beat", "Skip beats forward or backward"},
    {UI_ZOOM, ACTION_CATEGORY_INTERNAL, "zoom", "Waveform zoom"},
    {UI_SEEK, ACTION_CATEGORY_TRANSPORT, "seek", "Seek forward or backward"},
    {UI_SEEK_LOOP, ACTION_CATEGORY_TRANSPORT, "seek_loop",
     "Move the loop or the position by the loop length"},
    {UI_EDIT_BPM, ACTION_CATEGORY_BEAT_GRID, "edit_bpm", "Set the BPM of the track"},
    {UI_AUTOMIX, ACTION_CATEGORY_AUTOMATION, "automix", "Start or stop automix"},
    {UI_AUTOMIX_PREPARE_NEXT, ACTION_CATEGORY_INTERNAL, "automix_prepare_next",
     "Prepare the next automix track"},
    {UI_RECORD, ACTION_CATEGORY_AUTOMATION, "record", "Start or stop recording the mix"},
    {UI_RECORD_CUT, ACTION_CATEGORY_INTERNAL, "record_cut", "Recording cut"},
    {UI_ENABLE_EFFECT, ACTION_CATEGORY_EFFECTS, "enable_effect", "Enable an effect"},
    {UI_DISABLE_EFFECT, ACTION_CATEGORY_EFFECTS, "disable_effect", "Disable an effect"},
    {UI_TOGGLE_EFFECT, ACTION_CATEGORY_EFFECTS, "toggle_effect", "Switch an effect on or off"},
    {UI_TOGGLE_EFFECT_BANK, ACTION_CATEGORY_EFFECTS, "toggle_effect_bank",
     "Switch the effect bank of the deck"},
    {UI_SET_EFFECT_BANK, ACTION_CATEGORY_EFFECTS, "set_effect_bank", "Activate an effect bank"},
    {UI_SAMPLE_PLAY, ACTION_CATEGORY_SAMPLER, "sample_play", "Play a sample"},
    {UI_SAMPLE_PLAY_NOW, ACTION_CATEGORY_SAMPLER, "sample_play_now",
     "Play a sample from its start at once"},
    {UI_SAMPLE_STOP, ACTION_CATEGORY_SAMPLER, "sample_stop", "Stop a sample"},
    {UI_SAMPLE_LOOP, ACTION_CATEGORY_SAMPLER, "sample_loop", "Switch sample looping on or off"},
    {UI_SAMPLE_MODE, ACTION_CATEGORY_SAMPLER, "sample_mode", "Sample play mode"},
    {UI_SAMPLE_LOAD, ACTION_CATEGORY_SAMPLER, "sample_load", "Load a sample into a cell"},
    {UI_SAMPLE_SAVE, ACTION_CATEGORY_SAMPLER, "sample_save", "Save a sample"},
    {UI_SAMPLE_RECORD, ACTION_CATEGORY_SAMPLER, "sample_record", "Record a sample"},
    {UI_SAMPLE_VOLUME, ACTION_CATEGORY_SAMPLER, "sample_volume", "Sample volume"},
    {UI_SAMPLE_SELECT, ACTION_CATEGORY_SAMPLER, "sample_select", "Select a sampler cell"},
    {UI_SAMPLE_CELL_CONFIG, ACTION_CATEGORY_SAMPLER, "sample_cell_config",
     "Configure a sampler cell"},
    {UI_SAMPLER_DEFAULT_TYPE, ACTION_CATEGORY_SAMPLER, "sampler_default_type",
     "Default sample type of the sampler deck"},
    {UI_SHOW_POPUP_SAMPLE_SELECT, ACTION_CATEGORY_SAMPLER, "show_popup_sample_select",
     "Show the sample selection popup"},
    {UI_SHOW_POPUP_SAMPLE_LOAD, ACTION_CATEGORY_SAMPLER, "show_popup_sample_load",
     "Show the sample load popup"},
    {UI_LOAD, ACTION_CATEGORY_BROWSER, "load", "Load a track into the deck"},
    {UI_KEY, ACTION_CATEGORY_MIXER, "key", "Key"},
    {UI_KEY_SHIFT, ACTION_CATEGORY_MIXER, "key_shift", "Key shift"},
    {UI_TOGGLE_KEYLOCK, ACTION_CATEGORY_PITCH_AND_KEY, "toggle_keylock",
     "Switch key lock on or off"},
    {UI_REFRESH_UI, ACTION_CATEGORY_INTERNAL, "refresh_ui", "Syncronize UI with the audio state"},
    {UI_GET_MEDIA_INFO, ACTION_CATEGORY_BROWSER, "get_media_info",
     "Get the media information of the track"},
    {UI_HOT_CUE, ACTION_CATEGORY_CUES, "hot_cue", "Hot cue: set, play or preview a hot cue"},
    {UI_SET_CUE_NAME, ACTION_CATEGORY_CUES, "set_cue_name", "Rename a cue"},
    {UI_SET_CUE_COLOR, ACTION_CATEGORY_CUES, "set_cue_color", "Set the color of a cue"},
    {UI_SET_EFFECT_PARAM1, ACTION_CATEGORY_EFFECTS, "set_effect_param1", "Effect parameter 1"},
    {UI_SET_EFFECT_PARAM2, ACTION_CATEGORY_EFFECTS, "set_effect_param2", "Effect parameter 2"},
    {UI_SET_EFFECT_PARAM3, ACTION_CATEGORY_EFFECTS, "set_effect_param3", "Effect parameter 3"},
    {UI_SET_EFFECT_PARAM4, ACTION_CATEGORY_EFFECTS, "set_effect_param4", "Effect parameter 4"},
    {UI_SET_EFFECT_PARAM5, ACTION_CATEGORY_EFFECTS, "set_effect_param5", "Effect parameter 5"},
    {UI_SET_LIMITS_PARAM1, ACTION_CATEGORY_EFFECTS, "set_limits_param1",
     "Limits of effect parameter 1"},
    {UI_SET_LIMITS_PARAM2, ACTION_CATEGORY_EFFECTS, "set_limits_param2",
     "Limits of effect parameter 2"},
    {UI_RESET_ALL_EFFECTS, ACTION_CATEGORY_EFFECTS, "reset_all_effects", "Reset all effects"},
    {UI_REVERSE, ACTION_CATEGORY_TRANSPORT, "reverse", "Reverse play on or off"},
    {UI_UNLOAD_DECK, ACTION_CATEGORY_TRANSPORT, "unload_deck", "Unload the deck"},
    {UI_STOP_ANALYZE_FILE, ACTION_CATEGORY_BROWSER, "stop_analyze_file", "Stop the file analysis"},
    {UI_PFL_SELECT, ACTION_CATEGORY_MIXER, "pfl_select",
     "Headphone cue (PFL) of the deck on or off"},
    {UI_CROSSFADER_TOGGLE_SOURCE_LEFT, ACTION_CATEGORY_MIXER, "crossfader_toggle_source_left",
     "Assign the deck to the left side of the crossfader on or off"},
    {UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, ACTION_CATEGORY_MIXER, "crossfader_toggle_source_right",
     "Assign the deck to the right side of the crossfader on or off"},
    {UI_CROSSFADER_SET_VALUE_SOURCE_LEFT, ACTION_CATEGORY_MIXER, "crossfader_set_value_source_left",
     "Assign the deck to the left side of the crossfader"},
    {UI_CROSSFADER_SET_VALUE_SOURCE_RIGHT, ACTION_CATEGORY_MIXER, "crossfader_set_value_source_right",
     "Assign the deck to the right side of the crossfader"},
    {UI_DATABASE_ERROR, ACTION_CATEGORY_INTERNAL, "database_error", "Database error"},
    {UI_BROWSER_ERROR, ACTION_CATEGORY_INTERNAL, "browser_error", "Browser error"},
    {UI_DRAG2SAMPLE, ACTION_CATEGORY_SAMPLER, "drag2sample", "Turn the current loop into a sample"},
    {UI_RESETBPM, ACTION_CATEGORY_BEAT_GRID, "resetBPM",
     "Reset the BPM and analyse the track again"},
    {UI_MOVEGRID, ACTION_CATEGORY_BEAT_GRID, "moveGrid", "Move the beat grid"},
    {UI_MIDI_STATUS, ACTION_CATEGORY_INTERNAL, "midi_status", "Controller status message"},
    {UI_SCRATCH_MODE, ACTION_CATEGORY_AUTOMATION, "scratch_mode",
     "Scratch mode of the jog wheel on or off"},
    {UI_BROWSER_UP_DOWN, ACTION_CATEGORY_BROWSER, "browser_up_down",
     "Move the browser selection up or down"},
    {UI_BROWSER_STEP_UP_DOWN, ACTION_CATEGORY_BROWSER, "browser_step_up_down",
     "Move the browser selection by steps"},
    {UI_BROWSER_FOLDER_FILES, ACTION_CATEGORY_BROWSER, "browser_folder/files",
     "Switch the browser between folders and files"},
    {UI_BROWSER_LOAD_DECK, ACTION_CATEGORY_BROWSER, "browser_load_deck",
     "Load the selected browser track into the deck"},
    {UI_LOOP_EXTRACT, ACTION_CATEGORY_LOOPS, "loop_extract", "Extract the loop into a sample"},
    {UI_LOOP_EXTRACT_SINGLE, ACTION_CATEGORY_LOOPS, "loop_extract_single",
     "Extract the loop into a single sample"},
    {UI_DOUBLE_BPM, ACTION_CATEGORY_BEAT_GRID, "double_bpm", "Double the BPM"},
    {UI_DIVIDE_BPM, ACTION_CATEGORY_BEAT_GRID, "divide_bpm", "Halve the BPM"},
    {UI_MODIFY_BPM, ACTION_CATEGORY_BEAT_GRID, "modify_bpm", "Increase or decrease the BPM by 0.1"},
    {UI_TRACK_BEAT, ACTION_CATEGORY_TRACK_SYNC, "track_beat", "Track beat"},
    {UI_TRACK_SPEED, ACTION_CATEGORY_TRACK_SYNC, "track_speed", "Track speed"},
    {UI_TRACK_PHASE, ACTION_CATEGORY_TRACK_SYNC, "track_phase", "Track phase"},
    {UI_CONDITION_ONE, ACTION_CATEGORY_AUTOMATION, "condition_one", "Toggle condition 1"},
    {UI_CONDITION_TWO, ACTION_CATEGORY_AUTOMATION, "condition_two", "Toggle condition 2"},
    {UI_CONDITION_THREE, ACTION_CATEGORY_AUTOMATION, "condition_three", "Toggle condition 3"},
    {UI_CONDITION_FOUR, ACTION_CATEGORY_AUTOMATION, "condition_four", "Toggle condition 4"},
    {UI_CONDITION_FIVE, ACTION_CATEGORY_AUTOMATION, "condition_five", "Toggle condition 5"},
    {UI_CONDITION_SIX, ACTION_CATEGORY_AUTOMATION, "condition_six", "Toggle condition 6"},
    {UI_CONDITION_SEVEN, ACTION_CATEGORY_AUTOMATION, "condition_seven", "Toggle condition 7"},
    {UI_CONDITION_EIGHT, ACTION_CATEGORY_AUTOMATION, "condition_eight", "Toggle condition 8"},
    {UI_MIDI_SIGNAL, ACTION_CATEGORY_INTERNAL, "midi_signal",
     "Makes something light on the ui when a midi signal is received"},
    {UI_SNAP_SIZE, ACTION_CATEGORY_LOOPS, "snap_size", "Loop snap size in beats"},
    {UI_ARROW_PRESSED, ACTION_CATEGORY_NAVIGATION, "arrow_pressed",
     "Moves curent position in Sequencer if Up/Down arrows are pressed"},
    {UI_DATABASE, ACTION_CATEGORY_INTERNAL, "database", "Track changed"},
    {UI_BROWSE_EFFECT, ACTION_CATEGORY_EFFECTS, "browse_effect",
     "Browse the effects of the effect unit"},
    {UI_BROWSE_EFFECT_1, ACTION_CATEGORY_EFFECTS, "browse_effect_1",
     "Browse the effects of effect slot 1"},
    {UI_BROWSE_EFFECT_2, ACTION_CATEGORY_EFFECTS, "browse_effect_2",
     "Browse the effects of effect slot 2"},
    {UI_BROWSE_EFFECT_3, ACTION_CATEGORY_EFFECTS, "browse_effect_3",
     "Browse the effects of effect slot 3"},
    {UI_BROWSE_EFFECT_4, ACTION_CATEGORY_EFFECTS, "browse_effect_4",
     "Browse the effects of effect slot 4"},
    {UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION, ACTION_CATEGORY_INTERNAL, "browser_displayTracks_number_duration",
     "Show the number and total duration of the listed tracks"},
    {UI_RESET_FIRST_BEAT_NOTPLAYING, ACTION_CATEGORY_BEAT_GRID, "reset_first_beat_notPlaying",
     "Reset the first beat of the stopped deck"},
    {UI_UPDATE_ALL_TRACKS_TABLES, ACTION_CATEGORY_INTERNAL, "update all tracks tables",
     "Update all track tables"},
    {UI_UPDATE_TRACKS_INDEXES, ACTION_CATEGORY_INTERNAL, "update_tracks_indexes",
     "Update the track indexes"},
    {UI_EXTEND_BROWSER, ACTION_CATEGORY_BROWSER, "extend_browser", "Extend the browser"},
    {UI_BANK_WETNESS, ACTION_CATEGORY_EFFECTS, "bank_wetness", "Effect bank wetness"},
    {UI_SHIFT_CUE_PANEL, ACTION_CATEGORY_INTERNAL, "shift_cue_panel", "Shift the cue panel"},
    {UI_SET_RECORDING_VOLUME, ACTION_CATEGORY_MIXER, "set_recording_volume", "Recording volume"},
    {UI_SET_WETNESS_LMITS, ACTION_CATEGORY_INTERNAL, "set_wetness_lmits",
     "Set the wetness limits of the effect bank"},
    {UI_ENABLE_MACRO_FX_PANEL, ACTION_CATEGORY_EFFECTS, "enable_macro_fx_panel",
     "Enable the macro effect panel"},
    {UI_DISABLE_MACRO_FX_PANEL, ACTION_CATEGORY_EFFECTS, "disable_macro_fx_panel",
     "Disable the macro effect panel"},
    {UI_TOGGLE_MACRO_FX_PANEL, ACTION_CATEGORY_EFFECTS, "toggle_macro_fx_panel",
     "Switch the macro effect panel on or off"},
    {UI_SET_MACRO_FX_AMOUNT, ACTION_CATEGORY_EFFECTS, "set_macro_fx_amount", "Macro effect amount"},
    {UI_SET_PASS_FILTER_AMOUNT, ACTION_CATEGORY_MIXER, "set_pass_filter_amount", "Filter amount"},
    {UI_TOGGLE_PASS_FILTER, ACTION_CATEGORY_MIXER, "toggle_pass_filter",
     "Switch the filter on or off"},
    {UI_LOOP_TOGGLE, ACTION_CATEGORY_LOOPS, "loop_toggle",
     "Loop on or off with the selected length"},
    {UI_LOOP_MOVE_SELECTION, ACTION_CATEGORY_LOOPS, "loop_move_selection",
     "Move the loop selection"},
    {UI_TOGGLE_KEY, ACTION_CATEGORY_PITCH_AND_KEY, "toggle_key", "Key match on or off"},
    {UI_LOADING_FILES, ACTION_CATEGORY_INTERNAL, "loading_files", "Files are loading"},
    {UI_SCAN_FILES_FINISHED, ACTION_CATEGORY_INTERNAL, "scan_files_finished", "File scan finished"},
    {UI_TAGS_TO_READ_NUMBER, ACTION_CATEGORY_INTERNAL, "tags_to_read_number",
     "Number of tags left to read"},
    {UI_BROWSER_LOAD_DECK_OR_EXPAND, ACTION_CATEGORY_BROWSER, "browser_load_deck_or_expand",
     "Load the selected browser track or expand the selected folder"},
    {UI_BROWSER_TOGGLE_FOLDER_OR_FILES, ACTION_CATEGORY_BROWSER, "browser_toggle_folder_or_files",
     "Switch the browser between folders and files"},
    {UI_BROWSER_MAIN_FOLDERS, ACTION_CATEGORY_BROWSER, "browser_main_folders",
     "Show the main browser folders"},
    {UI_BPM_TAP_LISTEN_TOGGLE, ACTION_CATEGORY_BEAT_GRID, "BPM_tap_listen_toggle",
     "BPM tap listening on or off"},
    {UI_BPM_TAP, ACTION_CATEGORY_BEAT_GRID, "BPM_tap", "Tap the BPM"},
    {UI_SLIP_MODE, ACTION_CATEGORY_LOOPS, "slip_mode", "Slip mode on or off"},
    {UI_DECK_RECORD, ACTION_CATEGORY_INTERNAL, "deck_record", "Record the deck"},
    {UI_AUTOMIX_CONTINUE, ACTION_CATEGORY_INTERNAL, "automix_continue", "Continue automix"},
    {UI_FILE_PRELISTEN, ACTION_CATEGORY_BROWSER, "file_prelisten",
     "Prelisten a file in the headphones"},
    {UI_SAMPLE_RENAMED, ACTION_CATEGORY_INTERNAL, "sample_renamed", "Not for mapping"},
    {UI_RECORD_SAVE_DIALOG, ACTION_CATEGORY_INTERNAL, "record_save_dialog", "Not for mapping"},
    {UI_ENCODE_START, ACTION_CATEGORY_INTERNAL, "encode_start", "Not for mapping"},
    {UI_LED_JOG, ACTION_CATEGORY_INTERNAL, "led_jog", "Not for mapping"},
    {UI_LED_POS, ACTION_CATEGORY_INTERNAL, "led_pos", "Not for mapping"},
    {UI_MAGIC_FADE, ACTION_CATEGORY_MIXER, "magic_fade", "Fade to the other deck (magic fade)"},
    {UI_SONG_END_TIME_ALERT, ACTION_CATEGORY_TRANSPORT, "song_end_time_alert", "Song end alert"},
    {UI_MIX_BEST_SONG, ACTION_CATEGORY_BROWSER, "mix_best_song", "Mix the best matching track"},
    {UI_LOAD_BEST_SONG, ACTION_CATEGORY_BROWSER, "load_best_song", "Load the best matching track"},
    {UI_TOGGLE_DECK_SAMPLERS, ACTION_CATEGORY_SAMPLER, "toggle_deck_samplers",
     "Show or hide the deck samplers"},
    {UI_TOGGLE_QUANTIZATION, ACTION_CATEGORY_MIXER, "toggle_quantization",
     "Quantization on or off"},
    {UI_SAMPLER_QUANTIZATION_SIZE, ACTION_CATEGORY_SAMPLER, "sampler_quantization_size",
     "Sampler quantization size"},
    {UI_TOGGLE_SAMPLER_QUANTIZATION, ACTION_CATEGORY_SAMPLER, "toggle_sampler_quantization",
     "Sampler quantization on or off"},
    {UI_TOGGLE_SLICER, ACTION_CATEGORY_SAMPLER, "toggle_slicer", "Slicer on or off"},
    {UI_TOGGLE_FIXED_SLICER, ACTION_CATEGORY_SAMPLER, "toggle_fixed_slicer",
     "Fixed slicer on or off"},
    {UI_LOOP_SLICE, ACTION_CATEGORY_SAMPLER, "loop_slice", "Slice the loop"},
    {UI_SLICE_POSITION, ACTION_CATEGORY_SAMPLER, "slice_position", "Slice position"},
    {UI_CUE_LOOP, ACTION_CATEGORY_LOOPS, "cue_loop", "Set a loop from a hot cue"},
    {UI_TOGGLE_AUTO_MASTER, ACTION_CATEGORY_TRANSPORT, "toggle_auto_master",
     "Automatic tempo master choice on or off"},
    {UI_TOGGLE_SNAP, ACTION_CATEGORY_LOOPS, "toggle_snap", "Loop snapping on or off"},
    {UI_SAMPLE_LOAD_PLAY, ACTION_CATEGORY_SAMPLER, "sample_load_play", "Load a sample and play it"},
    {UI_SAVE_SAMPLE_PACK, ACTION_CATEGORY_SAMPLER, "save_sample_pack", "Save the sample pack"},
    {UI_SAMPLE_EDIT, ACTION_CATEGORY_SAMPLER, "sample_edit", "Edit a sample"},
    {UI_SMART_MIX, ACTION_CATEGORY_INTERNAL, "smart_mix", "Start smart mix"},
    {UI_SHOW_TRACK_TAB, ACTION_CATEGORY_INTERNAL, "show_track_tab", "Show a track tab of the deck"},
    {UI_SHOW_MACROFX_RANGE, ACTION_CATEGORY_EFFECTS, "show_macrofx_range",
     "Show the macro effect range"},
    {UI_TOGGLE_FX_PANEL, ACTION_CATEGORY_WINDOW, "toggle_fx_panel",
     "Show or hide the effect panel"},
    {UI_TOGGLE_MIXER_PANEL, ACTION_CATEGORY_WINDOW, "toggle_mixer_panel",
     "Show or hide the mixer panel"},
    {UI_TOGGLE_RECORDING_PANEL, ACTION_CATEGORY_WINDOW, "toggle_recording_panel",
     "Show or hide the recording panel"},
    {UI_SHOW_LAYOUT_ID, ACTION_CATEGORY_WINDOW, "show_layout_id", "Show layout with selected ID"},
    {UI_SET_DECK_MODE, ACTION_CATEGORY_WINDOW, "set_deck_mode",
     "Set the deck mode (track, sampler or external source)"},
    {UI_SHOW_GRID_EDIT, ACTION_CATEGORY_WINDOW, "show_grid_edit",
     "Show or hide the beat grid editor"},
    {UI_AUTOLOOP, ACTION_CATEGORY_WINDOW, "autoloop", "Auto loop on or off"},
    {UI_SET_NUMBER_OF_SAMPLER_PAGES, ACTION_CATEGORY_SAMPLER, "set_number_of_sampler_pages",
     "Set the number of sampler pages"},
    {UI_SET_CURRENT_SAMPLER_PAGE, ACTION_CATEGORY_SAMPLER, "set_current_sampler_page",
     "Set the current sampler page"},
    {UI_SET_NEXT_SAMPLER_PAGE, ACTION_CATEGORY_SAMPLER, "set_next_sampler_page",
     "Go to the next sampler page"},
    {UI_QOBUZ_SIGNED_IN, ACTION_CATEGORY_INTERNAL, "qobuz_signed_in", "Signed in to Qobuz"},
    {UI_LOOP_ROLL, ACTION_CATEGORY_LOOPS, "loop_roll", "Loop roll"},
    {UI_TOGGLE_AUTOGAIN, ACTION_CATEGORY_MIXER, "toggle_autogain", "Auto gain on or off"},
    {UI_SET_AUTOGAIN, ACTION_CATEGORY_MIXER, "set_autogain", "Set auto gain"},
    {UI_UNDO_BEATGRID, ACTION_CATEGORY_BEAT_GRID, "undo_beatgrid",
     "Undo the last beat grid change"},
    {UI_TOGGLE_ABLETON_LINK, ACTION_CATEGORY_WINDOW, "toggle_ableton_link",
     "Ableton Link on or off"},
    {UI_SHOW_ASSISTANT, ACTION_CATEGORY_BROWSER, "show_assistant", "Show the mix assistant"},
    {UI_SET_ENERGY_TARGET, ACTION_CATEGORY_BROWSER, "set_energy_target",
     "Raise or lower the energy target"},
    {UI_SEND_ENERGY, ACTION_CATEGORY_BROWSER, "send_energy", "Send the energy of the master track"},
    {UI_SEND_ENERGY_TARGET, ACTION_CATEGORY_BROWSER, "send_energy_target",
     "Send the energy target"},
    {UI_ROUND_BMP, ACTION_CATEGORY_PITCH_AND_KEY, "round_bmp", "Round BPM"},
    {UI_SET_CROSSFADER_MODE, ACTION_CATEGORY_MIXER, "set_crossfader_mode",
     "Set the crossfader mode"},
    {UI_SET_CROSSFADER_SLOPE, ACTION_CATEGORY_MIXER, "set_crossfader_slope",
     "Set the crossfader curve slope"},
    {UI_SET_CROSSFADER_ENABLED, ACTION_CATEGORY_MIXER, "set_crossfader_enabled",
     "Crossfader on or off"},
    {UI_BROWSE_FILTER_FX, ACTION_CATEGORY_MIXER, "browse_filter_fx", "Browse the filter effects"},
    {UI_TOGGLE_FILTER_FX, ACTION_CATEGORY_MIXER, "toggle_filter_fx", "Switch the filter effect"},
    {UI_LINK_MIXERS, ACTION_CATEGORY_MIXER, "link_mixers", "Link the mixer settings of two decks"},
    {UI_LOOP_IN_MOVE, ACTION_CATEGORY_LOOPS, "loop_in_move", "Set the loop start or move it"},
    {UI_LOOP_OUT_MOVE, ACTION_CATEGORY_LOOPS, "loop_out_move", "Set the loop end or move it"},
    {UI_TOGGLE_SAVED_LOOP, ACTION_CATEGORY_LOOPS, "toggle_saved_loop", "Saved loop on or off"},
}};

namespace {

// Runs in the compiler as the condition of the assertion below. uiActionKeyword indexes the table
// by id without searching, so a row in the wrong place would hand out the keyword of another
// action.
constexpr bool rowsInIdOrder()
{
    for (std::size_t i = 0; i < uiActions.size(); ++i) {
        // The category has to lie between the two named bounds; a row using a category added
        // beyond ACTION_CATEGORY_TRACK_SYNC fails the build until the bound here is moved.
        if (uiActions[i].id != qint32(i) || uiActions[i].category < ACTION_CATEGORY_INTERNAL
            || uiActions[i].category > ACTION_CATEGORY_TRACK_SYNC)
            return false;
    }
    return true;
}
static_assert(rowsInIdOrder(), "row n of the action table must describe action n");

// Changes A to Z and leaves other characters as they are: 'P' is 80 - 65 + 97 = 112, which is 'p'.
// It can run in a constant expression and does not depend on the locale, so the index built by the
// compiler and the texts hashed at run time agree.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Counts the characters before the terminating zero, as strlen does, but in a form usable in
// constant expressions. The keyword must not be null.
constexpr int keywordLength(const char *keyword)
{
    int length = 0;
    while (keyword[length] != '\0')
        ++length;
    return length;
}

constexpr int longestKeyword()
{
    int longest = 0;
    for (const UIActionInfo &row : uiActions)
        longest = std::max(longest, keywordLength(row.keyword));
    return longest;
}
// At present 37, the length of browser_displayTracks_number_duration. parseUIAction uses it both
// as the size of its buffer and as the limit beyond which a text cannot match.
constexpr int kMaxKeywordLength = longestKeyword();

// FNV-1a over the lower-cased keyword.
constexpr quint32 kHashSeed = 2166136261u;
// Takes one character at a time so that parseUIAction can hash while it filters, without a second
// pass. The index builder and the lookup share this step; a change made for only one of them would
// send lookups to the wrong slots.
constexpr quint32 hashStep(quint32 hash, char c)
{
    // The product wraps modulo 2^32, which is defined for unsigned numbers and part of the hash.
    // The cast to quint8 keeps the result the same whether plain char is signed or not.
    return (hash ^ quint8(c)) * 16777619u;
}

// Lower-cases each character before hashing, so capitals make no difference: "a" and "A" both give
// 0xE40C292C.
constexpr quint32 keywordHash(const char *keyword)
{
    quint32 hash = kHashSeed;
    for (; *keyword != '\0'; ++keyword)
        hash = hashStep(hash, asciiLower(*keyword));
    return hash;
}

// Compares a keyword with an already lower-cased text of the given length.
constexpr bool keywordEquals(const char *keyword, const char *lowered, int length)
{
    // The lowered text has no terminating zero, so its length steers the loop. Only the keyword
    // side is lower-cased here, because the caller has already folded the text.
    for (int i = 0; i < length; ++i) {
        // Stops at the end of a shorter keyword before reading past it: for the text loop_in and
        // the keyword loop, the fifth step finds the zero and returns false.
        if (keyword[i] == '\0' || asciiLower(keyword[i]) != lowered[i])
            return false;
    }
    // Rejects a keyword that merely starts with the text: loop against loop_in agrees for four
    // characters, but an underscore follows instead of the zero.
    return keyword[length] == '\0';
}

// The counterpart of keywordEquals for two table keywords, both zero-terminated and neither
// lower-cased yet. buildKeywordIndex uses it to tell a repeated keyword from a mere collision.
constexpr bool sameKeyword(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    }
    // The loop ends when either text does; the two are equal only if both stand at their zero, so
    // a prefix does not pass.
    return *a == *b;
}

// Open-addressed hash of the lower-cased keywords; a slot holds an action id
// or -1. Filled in table order, so a keyword met twice keeps its first id.
constexpr std::size_t kSlotCount = 1024;
using KeywordIndex = std::array<qint16, kSlotCount>;
// Keeps at least half of the slots free. The probing loops end only at a free slot or a match, so
// with a full index the search for an unknown keyword would run for ever. The slot count must stay
// a power of two as well, because slots are chosen with the mask kSlotCount - 1, here 1023.
static_assert(kSlotCount >= 2 * uiActions.size());

// Places each row by linear probing: it starts at the slot given by the low ten bits of the hash
// and moves on until it meets a free slot or the same keyword. Nothing is ever removed, so there
// is no gap between a keyword's first slot and the one it ends in, and the lookup may stop at the
// first free slot it meets.
constexpr KeywordIndex buildKeywordIndex()
{
    KeywordIndex index{};
    // Zero is the id of UI_NOTHING and therefore a valid entry, so the zero-filled array cannot
    // serve as the empty state and each slot is set to -1.
    for (qint16 &slot : index)
        slot = -1;
    for (const UIActionInfo &row : uiActions) {
        // Masking with 1023 equals the remainder of a division by 1024. The seed 2166136261, for
        // example, which is also the hash of an empty text, falls into slot 453.
        std::size_t slot = keywordHash(row.keyword) & (kSlotCount - 1);
        // The sign test has to come first because a free slot holds -1, which is no index into the
        // table. The step wraps around, so slot 1023 is followed by slot 0.
        while (index[slot] >= 0 && !sameKeyword(uiActions[index[slot]].keyword, row.keyword))
            slot = (slot + 1) & (kSlotCount - 1);
        // A slot still occupied here holds the same keyword, and the earlier row stays. The cast
        // cannot lose anything, since the assertion above limits the table to 512 rows.
        if (index[slot] < 0)
            index[slot] = qint16(row.id);
    }
    return index;
}
// Being constexpr, the finished index is constant data and needs no initialisation at start-up, so
// parseUIAction finds it ready even when called from the constructor of a global object.
constexpr KeywordIndex kKeywordIndex = buildKeywordIndex();

// Decides which characters both parsers drop wherever they stand, not just at the ends. "play_
// pause" is therefore read as play_pause, and "1 2" as the deck number 12.
bool isBlankOrQuote(QChar ch)
{
    return ch.isSpace() || ch == QLatin1Char('"');
}

// The character as QString's case-insensitive comparison sees it.
char16_t caseFolded(QChar ch)
{
    const char16_t c = ch.unicode();
    // ASCII goes through asciiLower, the function the index was built with; the cast to char is
    // exact below 0x80.
    if (c < 0x80)
        return char16_t(asciiLower(char(c)));
    // A character beyond ASCII can still fold into it: the Kelvin sign U+212A becomes k. A test
    // for ASCII therefore belongs after this call and not before it.
    return ch.toCaseFolded().unicode();
}

} // namespace

// Filters, folds and hashes in one pass, then probes the index with the hash. "Play_Pause" with
// its quotes is reduced to play_pause, ten characters, and finds the row of UI_PLAY_PAUSE. The
// folded characters go into a fixed buffer, so no second string is allocated. UI_NOTHING is the
// answer for the keyword nothing as well as for an empty, unknown or non-ASCII text, so a caller
// cannot tell these apart.
dj::UIActionEnum parseUIAction(const QString &text)
{
    char lowered[kMaxKeywordLength];
    int length = 0;
    // Must start from the same seed as keywordHash, or the search would begin at slots unrelated
    // to the index.
    quint32 hash = kHashSeed;
    for (const QChar ch : text) {
        if (isBlankOrQuote(ch))
            continue;
        const char16_t c = caseFolded(ch);
        // Every keyword is ASCII and at most kMaxKeywordLength long.
        if (c >= 0x80 || length == kMaxKeywordLength)
            return UI_NOTHING;
        // The test above has already returned when the buffer is full, so length is a valid index
        // here; a 38th kept character ends the parse.
        lowered[length++] = char(c);
        hash = hashStep(hash, char(c));
    }
    // Follows the same path as buildKeywordIndex. Reaching a free slot proves that no row has this
    // keyword, and the free half of the index guarantees that such a slot exists.
    for (std::size_t slot = hash & (kSlotCount - 1); kKeywordIndex[slot] >= 0;
         slot = (slot + 1) & (kSlotCount - 1)) {
        const UIActionInfo &row = uiActions[kKeywordIndex[slot]];
        // Different keywords can share a slot or lie on one another's path, so the characters are
        // compared and the search goes on after a mismatch. For an empty text the comparison fails
        // at once, because no keyword is empty.
        if (keywordEquals(row.keyword, lowered, length))
            return dj::UIActionEnum(row.id);
    }
    return UI_NOTHING;
}

// The way back from an id to its keyword, in the spelling of the table: the id of UI_RESETBPM
// gives resetBPM.
QString uiActionKeyword(int action)
{
    // The argument is a plain int and can hold a value outside the enum; without the test it would
    // be used as an index beyond the table. An out-of-range id gives a null text.
    if (action < 0 || action >= UI_ACTION_COUNT)
        return QString();
    return QString::fromLatin1(uiActions[action].keyword);
}

// Maps a deck field to a number: the word active is -1, a decimal number is itself, and other
// texts are 0, which deckFieldToString calls default. "Active" gives -1, " 2" gives 2, "-" gives 0
// and "12a" gives 0.
qint32 parseDeckField(const QString &text)
{
    // One pass over the kept characters: the first few lower-cased for the
    // word "active", and an optionally signed decimal number.
    char16_t word[6];
    // Counts the kept characters beyond the sixth too, so that "actives" with its seven is not
    // taken for active.
    int length = 0;
    bool isNumber = true;
    // Separates a lone sign, which passes the number test without having a value, from a real
    // number.
    bool hasDigit = false;
    bool negative = false;
    // Collected without its sign in 64 bits, because the magnitude of the smallest qint32,
    // 2147483648, does not fit into 32 signed bits.
    qint64 magnitude = 0;
    for (const QChar ch : text) {
        if (isBlankOrQuote(ch))
            continue;
        const char16_t c = caseFolded(ch);
        // Keeps the writes inside word; later characters are still counted and fed to the number.
        if (length < 6)
            word[length] = c;
        if (isNumber) {
            // A sign is accepted as the first kept character only, so "1-2" is no number.
            if (length == 0 && (c == u'-' || c == u'+')) {
                negative = c == u'-';
            } else if (c >= u'0' && c <= u'9') {
                hasDigit = true;
                magnitude = magnitude * 10 + (c - u'0');
                // Giving up once the limit is passed also stops the multiplication, so magnitude
                // stays below 21.5 billion and cannot overflow however many digits follow. The
                // extra 1 lets -2147483648 through.
                isNumber = magnitude <= qint64(std::numeric_limits<qint32>::max()) + 1;
            } else {
                isNumber = false;
            }
        }
        ++length;
    }
    // The length test comes first: only with six or more kept characters has word been filled
    // completely. This check has to precede the number check, which would turn active into 0.
    if (length == 6 && std::equal(word, word + 6, u"active"))
        return -1;
    // "default" is 0, as is every other text that is not a number.
    if (!isNumber || !hasDigit)
        return 0;
    const qint64 value = negative ? -magnitude : magnitude;
    // Only the positive side can still be too large, and by exactly one: "2147483648" gives 0,
    // while "-2147483648" is kept.
    return value > std::numeric_limits<qint32>::max() ? 0 : qint32(value);
}

// Writes the form that parseDeckField reads back to the same number, the smallest qint32 included.
// The other direction is not exact: "0" and an unknown word both come back as default.
QString deckFieldToString(qint32 channel)
{
    switch (channel) {
    case -1:
        return QStringLiteral("active");
    case 0:
        return QStringLiteral("default");
    default:
        return QString::number(channel);
    }
}

} // namespace dj::common
