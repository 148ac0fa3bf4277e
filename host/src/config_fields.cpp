/*
 * Ties the key names of the configuration to the struct members that hold their values, one table
 * per section. sections() builds the tables once and for_each_section walks them: config_schema
 * does so to list the names, and Config::deserialize to find the section and field a value belongs
 * to. An entry added here therefore becomes readable and listed at the same time. The order of the
 * entries carries meaning too, since the reader also accepts arrays, whose elements it matches by
 * position.
 */
#include "config_fields.hpp"

namespace corvane::host::detail {

// Returns one tuple shared by all callers and built on the first call; the language makes that
// first build happen once even when several threads arrive together. Its elements have different
// types, one per section struct, so a caller cannot loop over it with an index and goes through
// for_each_section instead.
const Sections& sections() {
    // Keep the order when changing this. Given as an array, a station takes element 0 as mycalls
    // and element 1 as cw_id, so an entry inserted in the middle shifts what later elements mean.
    // Names must be unique within a section, because the lookup in read_section keeps the last
    // match. The type of the member decides what is accepted: a std::uint8_t member refuses 256,
    // and a bool member refuses 1. A key missing from its table is refused by the reader as an
    // unknown field, even if the struct has the member.
    static const Sections all{
        Section<Station>{"station",
                         "struct Station",
                         &Config::station,
                         {{"mycalls", &Station::mycalls}, {"cw_id", &Station::cw_id}}},
        Section<HostPorts>{"host",
                           "struct HostPorts",
                           &Config::host,
                           {{"bind", &HostPorts::bind},
                            {"cmd_port", &HostPorts::cmd_port},
                            {"kiss_port", &HostPorts::kiss_port},
                            {"status_port", &HostPorts::status_port},
                            {"status_bind", &HostPorts::status_bind},
                            {"status_token", &HostPorts::status_token},
                            {"new_client", &HostPorts::new_client},
                            {"on_client_gone", &HostPorts::on_client_gone},
                            {"client_gone_wait", &HostPorts::client_gone_wait}}},
        Section<Modem>{"modem",
                       "struct Modem",
                       &Config::modem,
                       {{"mode", &Modem::mode},
                        {"bandwidth", &Modem::bandwidth},
                        {"fm_bandwidth", &Modem::fm_bandwidth},
                        {"fm_turnaround", &Modem::fm_turnaround},
                        {"fm_digipeater", &Modem::fm_digipeater},
                        {"fm_drive", &Modem::fm_drive},
                        {"fm_busy", &Modem::fm_busy},
                        {"compression", &Modem::compression},
                        {"listen", &Modem::listen},
                        {"amp", &Modem::amp},
                        {"turnaround", &Modem::turnaround},
                        {"persistence", &Modem::persistence},
                        {"engine", &Modem::engine},
                        {"weak_links", &Modem::weak_links},
                        {"retries", &Modem::retries},
                        {"fm_retries", &Modem::fm_retries}}},
        Section<Audio>{"audio",
                       "struct Audio",
                       &Config::audio,
                       {{"backend", &Audio::backend},
                        {"input", &Audio::input},
                        {"output", &Audio::output},
                        {"monitor", &Audio::monitor},
                        {"tlength_ms", &Audio::tlength_ms},
                        {"realtime", &Audio::realtime},
                        {"trusdx_port", &Audio::trusdx_port},
                        {"trusdx_speaker", &Audio::trusdx_speaker},
                        {"digirig", &Audio::digirig},
                        {"digirig_levels", &Audio::digirig_levels},
                        {"input_gain_db", &Audio::input_gain_db}}},
        Section<PttConfig>{"ptt",
                           "struct PttConfig",
                           &Config::ptt,
                           {{"method", &PttConfig::method},
                            {"rigctld", &PttConfig::rigctld},
                            {"serial_port", &PttConfig::serial_port},
                            {"serial_line", &PttConfig::serial_line},
                            {"invert", &PttConfig::invert},
                            {"cm108_device", &PttConfig::cm108_device},
                            {"cm108_gpio", &PttConfig::cm108_gpio},
                            {"lead", &PttConfig::lead},
                            {"tail", &PttConfig::tail},
                            {"max", &PttConfig::max},
                            {"hamlib_ptt", &PttConfig::hamlib_ptt},
                            {"hamlib_source", &PttConfig::hamlib_source}}},
        Section<RigConfig>{"rig",
                           "struct RigConfig",
                           &Config::rig,
                           {{"model", &RigConfig::model},
                            {"port", &RigConfig::port},
                            {"baud", &RigConfig::baud},
                            {"civaddr", &RigConfig::civaddr},
                            {"conf", &RigConfig::conf},
                            {"dtr", &RigConfig::dtr},
                            {"rts", &RigConfig::rts},
                            {"control", &RigConfig::control},
                            {"poll", &RigConfig::poll},
                            {"set_mode", &RigConfig::set_mode},
                            {"hf_mode", &RigConfig::hf_mode},
                            {"fm_mode", &RigConfig::fm_mode},
                            {"hf_width", &RigConfig::hf_width},
                            {"fm_width", &RigConfig::fm_width},
                            {"set_freq", &RigConfig::set_freq},
                            {"hf_freq_hz", &RigConfig::hf_freq_hz},
                            {"fm_freq_hz", &RigConfig::fm_freq_hz},
                            {"split", &RigConfig::split},
                            {"split_vfo", &RigConfig::split_vfo},
                            {"rx_freq_hz", &RigConfig::rx_freq_hz},
                            {"tx_freq_hz", &RigConfig::tx_freq_hz},
                            {"tx_offset_hz", &RigConfig::tx_offset_hz},
                            {"freq_offset_hz", &RigConfig::freq_offset_hz},
                            {"serve", &RigConfig::serve},
                            {"serve_bind", &RigConfig::serve_bind}}},
        Section<Log>{"log",
                     "struct Log",
                     &Config::log,
                     {{"dir", &Log::dir},
                      {"level", &Log::level},
                      {"host_file", &Log::host_file},
                      {"activity_file", &Log::activity_file},
                      {"max_mb", &Log::max_mb},
                      {"keep", &Log::keep},
                      {"record", &Log::record},
                      {"record_mode", &Log::record_mode},
                      {"record_format", &Log::record_format},
                      {"record_rate", &Log::record_rate},
                      {"record_max_mb", &Log::record_max_mb},
                      {"record_max_days", &Log::record_max_days},
                      {"record_min_free_mb", &Log::record_min_free_mb}}},
    };
    return all;
}

}  // namespace corvane::host::detail

namespace corvane::host {

// The same names as plain data, without the member pointers, for callers that need not know the
// section structs. Sections and keys keep the order of the tables.
const std::vector<SectionKeys>& config_schema() {
    // The lambda runs on the first call only. Later calls return the same vector, so a reference
    // or pointer into it stays good until statics are destroyed at exit.
    static const std::vector<SectionKeys> schema = [] {
        std::vector<SectionKeys> out;
        // The lambda is generic because s has another type for each section. What it reads, the
        // name and the names of the fields, is of the same type in all of them, so the results fit
        // in one vector.
        detail::for_each_section([&](const auto& s) {
            SectionKeys keys{s.name, {}};
            for (const auto& f : s.fields) keys.keys.push_back(f.name);
            out.push_back(std::move(keys));
        });
        return out;
    }();
    return schema;
}

}  // namespace corvane::host
