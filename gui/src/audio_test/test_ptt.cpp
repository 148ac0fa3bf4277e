/*
 * Builds the push-to-talk a test keys, straight from the configuration. open_method opens the
 * device for the chosen method, or refuses with a text that says how to test it instead, and
 * build_ptt then registers the result with the ptt.max limit. A failed open returns before
 * anything is registered.
 */
#include "corvane/gui/test_ptt.hpp"

#include "corvane/audio/ptt/cm108_ptt.hpp"
#include "corvane/audio/ptt/rigctld_ptt.hpp"
#include "corvane/audio/ptt/serial_ptt.hpp"
#include "corvane/audio/rig/hamlib_ptt.hpp"
#include "corvane/host/config_derived.hpp"

namespace corvane::gui {
namespace {

// Round trips that measure a rigctld server's latency; a failure leaves it 0.
constexpr size_t kLatencyTrips = 3;
// How long the radio's CAT port may take to open for a test.
constexpr std::chrono::seconds kRigOpenDeadline{20};

Result<std::unique_ptr<audio::Ptt>> open_method(const host::Config& config) {
    const auto& p = config.ptt;
    const auto& method = p.method;
    if (method == "serial") {
        // Any value other than "dtr" selects RTS.
        auto line = p.serial_line == "dtr" ? audio::SerialLine::Dtr : audio::SerialLine::Rts;
        auto opened = audio::SerialPtt::open(p.serial_port, line, p.invert, p.lead, p.tail);
        if (!opened.ok()) return fail("serial " + p.serial_port + ": " + opened.error());
        auto ptt = std::move(opened).value();
        auto idle = host::idle_line_level(config);
        // Leave keeps the other line untouched; otherwise High sets it on and the remaining level
        // sets it off.
        if (idle != host::LineLevel::Leave) {
            auto set = ptt->set_line(idle == host::LineLevel::High);
            // Dropping the method releases its keying line and closes the port.
            if (!set.ok()) return fail("serial " + p.serial_port + ": the line that does not key: " + set.error());
        }
        return std::unique_ptr<audio::Ptt>(std::move(ptt));
    }
    if (method == "cm108") {
        auto opened = audio::Cm108Ptt::open(p.cm108_device, p.cm108_gpio, p.lead, p.tail);
        if (!opened.ok()) return fail("cm108: " + opened.error());
        return std::unique_ptr<audio::Ptt>(std::move(opened).value());
    }
    if (method == "rigctld") {
        auto opened = audio::RigctldPtt::open(p.rigctld, p.lead, p.tail);
        if (!opened.ok()) return fail("rigctld " + p.rigctld + ": " + opened.error());
        auto ptt = std::move(opened).value();
        // Without a measured latency the key simply comes at the lead alone.
        (void)ptt->measure_latency(kLatencyTrips);
        return std::unique_ptr<audio::Ptt>(std::move(ptt));
    }
    if (method == "hamlib") {
        // A failed open returns its error as it is, without the method prefix the branches above
        // add.
        auto rig = TRY(audio::open_rig(host::rig_setup_from_config(config), kRigOpenDeadline));
        return std::unique_ptr<audio::Ptt>(std::make_unique<audio::HamlibPtt>(std::move(rig), p.lead, p.tail, 0.0));
    }
    if (method == "host")
        return fail(
            "the client keys the radio on the engine's PTT ON / PTT OFF lines: start the engine and connect the "
            "client to test it");
    if (method == "trusdx")
        return fail(
            "the (tr)uSDX keys over its own port: test it with the engine running, or with Key in its Audio "
            "settings");
    // "vox" does not get this far, because build_ptt answers it first.
    return fail("ptt method " + method);
}

}  // namespace

Result<std::shared_ptr<audio::Ptt>> build_ptt(const host::Config& config) {
    // Success with a null pointer means there is no line to key: start_tone then makes no keyer
    // and plays the tone alone.
    if (config.ptt.method == "vox") return std::shared_ptr<audio::Ptt>();
    auto method = TRY(open_method(config));
    // Registration takes over the opened method. Callers cast the result to WatchedPtt to learn
    // whether the limit, rather than their own release, ended the key.
    auto watched = TRY(audio::register_ptt(std::move(method), config.ptt.max));
    return std::shared_ptr<audio::Ptt>(std::move(watched));
}

}  // namespace corvane::gui
