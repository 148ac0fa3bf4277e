// The groups of commands, each registered by its own file; the list of all of
// them is in command_list.cpp.
#pragma once

#include "corvane/gui/dispatcher.hpp"

namespace corvane::gui {

// set_close_to_tray, set_alerts, usb_allow, input_volume, set_input_volume.
void register_shell_commands(CommandTable& table);
// save_file, pick_file.
void register_file_commands(CommandTable& table);
// load_config, save_config, config_get, config_put, config_parse, config_check,
// config_export, config_import.
void register_config_commands(CommandTable& table);
// ui_hints, save_activity.
void register_info_commands(CommandTable& table);
// connect, disconnect, send_host, tune, engine_cmd, rx_audio_start, rx_audio_stop.
void register_link_commands(CommandTable& table);
// list_serial, list_hid, test_rigctld, test_serial, test_cm108.
void register_device_commands(CommandTable& table);
// list_rigs, rig_info, test_rig.
void register_radio_commands(CommandTable& table);
// recordings, recording_rotate, logs, recording_save, log_save.
void register_engine_file_commands(CommandTable& table);

// Only for the window test (CORVANE_GUI_SELFTEST set): selftest_echo.
bool selftest_enabled();
void register_selftest_commands(CommandTable& table);

}  // namespace corvane::gui
