// The bodies of the (tr)uSDX, USB and device-list commands, shared by the
// desktop commands and the web API. No body keeps state; the lists never
// fail (a source that cannot be read gives nothing). Without a USB access
// facility (this program), no port matches a USB device: every candidate is
// allowed and has no USB path, and the USB list is empty at generation 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/audio/digirig/digirig.hpp"
#include "corvane/audio/ports/serial_ports.hpp"
#include "corvane/audio/sound/audio_host.hpp"
#include "corvane/audio/usb/usb_device.hpp"
#include "corvane/base/result.hpp"

namespace corvane::host::webapi {

// "COM5 — USB Serial — needs permission, tap to allow" (each part when present).
std::string usb_permission_label(const std::string& name, const std::string& desc, bool allowed);

// One candidate per port of list_serial, in its order, matched by name to the
// USB devices' addresses.
std::vector<audio::TrusdxCandidate> list_trusdx();
std::vector<audio::TrusdxCandidate> list_trusdx(const std::vector<audio::PortListEntry>& ports,
                                                const std::vector<audio::UsbDevice>& usb);

// {"generation":0,"devices":[...]} as JSON text.
Result<std::string> usb_devices();

// Trims the port ("no serial port chosen" when nothing is left), then the
// check, or with `key` the keying for 1 s.
Result<std::string> test_trusdx(const std::string& port, bool key);

// The sound cards (for the system's own back end only), then one "digirig"
// entry per paired Digirig ("Digirig 1", ...). A Digirig's audio names come
// from the system's list whatever back end was asked for.
std::vector<audio::DeviceEntry> list_devices(const std::string& backend);
std::vector<audio::DeviceEntry> list_devices(const std::string& backend, audio::AudioHost& host,
                                             const std::function<std::vector<audio::UsbNode>()>& tree);

}  // namespace corvane::host::webapi
