/*
 * Builds the GUI's command set by passing one caller-owned table through each group's register
 * function in turn.
 */
#include "corvane/gui/commands.hpp"
#include "corvane/gui/process_commands.hpp"

namespace corvane::gui {

// Leaves out `register_selftest_commands`, so a table filled here alone has no `selftest_echo` or
// `selftest_step`.
void register_all_commands(CommandTable& table) {
    register_shell_commands(table);
    register_file_commands(table);
    register_config_commands(table);
    register_info_commands(table);
    register_link_commands(table);
    register_radio_commands(table);
    register_engine_file_commands(table);
    register_process_commands(table);
    register_device_commands(table);
    register_audio_commands(table);
    register_trusdx_usb_commands(table);
}

}  // namespace corvane::gui
