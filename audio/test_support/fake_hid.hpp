// A HID back end with a scripted device list and cards that record reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/hid_devices.hpp"

namespace corvane::audio::testing {

// Shared by the back end and its cards, so a test that keeps a pointer can still read it after
// they are gone. Nothing here locks it, so use from several threads needs ordering by the test.
struct HidLog {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> writes;  // path, report
    std::vector<std::string> opened, closed;
    int refuse_writes_after = -1;  // writes accepted before refusals start; -1 never refuses
};

class FakeHid : public HidBackend {
public:
    FakeHid(std::vector<HidDeviceEntry> devices, std::shared_ptr<HidLog> log)
        : devices_(std::move(devices)), log_(std::move(log)) {}
    std::vector<HidDeviceEntry> enumerate() override { return devices_; }
    // Only an exact path match opens a card, and only a successful open is logged.
    IoResult<std::unique_ptr<HidDevice>> open(const std::string& path) override {
        for (const auto& d : devices_)
            if (d.path == path) {
                log_->opened.push_back(path);
                return std::unique_ptr<HidDevice>(std::make_unique<Card>(path, log_));
            }
        return io_error(IoKind::Other,
                        path + ": Failed to open a device with path '" + path + "': No such file or directory");
    }

private:
    class Card : public HidDevice {
    public:
        Card(std::string path, std::shared_ptr<HidLog> log) : path_(std::move(path)), log_(std::move(log)) {}
        // Logging in the destructor makes `closed` show when the owner really let go of the card.
        ~Card() override { log_->closed.push_back(path_); }
        IoStatus write(const std::vector<std::uint8_t>& report) override {
            // The count is shared by all cards. With 2, two writes pass and bring it to 0, where
            // it stays and refuses each later one. Refused reports are not logged.
            if (log_->refuse_writes_after == 0) return io_error(IoKind::Other, "Broken pipe");
            if (log_->refuse_writes_after > 0) --log_->refuse_writes_after;
            log_->writes.emplace_back(path_, report);
            return {};
        }

    private:
        std::string path_;
        std::shared_ptr<HidLog> log_;
    };
    std::vector<HidDeviceEntry> devices_;
    std::shared_ptr<HidLog> log_;
};

}  // namespace corvane::audio::testing
