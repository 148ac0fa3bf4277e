// The hidapi back end (hidraw): paths are "/dev/hidrawN" and reports go out
// with hid_write, report number first.
#include <hidapi/hidapi.h>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/base/text.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {
namespace {

// hidapi keeps its last error in one process-wide place, and hid_init must
// not race with itself: every call goes through this lock.
Mutex& hid_mu() {
    static Mutex mu;
    return mu;
}

// hidapi's global error text.
std::string library_error(hid_device* dev) REQUIRES(hid_mu()) {
    const wchar_t* w = hid_error(dev);
    std::string out;
    if (w)
        for (; *w; ++w) text::append_utf8(out, static_cast<char32_t>(*w));
    return out.empty() ? "unknown HID error" : out;
}

std::string from_wide(const wchar_t* w) {
    std::string out;
    if (!w) return out;
    for (; *w; ++w) {
        auto c = static_cast<char32_t>(*w);
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {};  // not text
        text::append_utf8(out, c);
    }
    return out;
}

std::string path_text(const char* p) {
    std::string_view raw(p ? p : "");
    std::string out;
    for (size_t i = 0; i < raw.size();) text::append_utf8(out, text::next_utf8(raw, i));
    return out;
}

class SystemDevice : public HidDevice {
public:
    explicit SystemDevice(hid_device* dev) : dev_(dev) {}
    ~SystemDevice() override {
        MutexLock lock(hid_mu());
        hid_close(dev_);
    }
    IoStatus write(const std::vector<std::uint8_t>& report) override {
        MutexLock lock(hid_mu());
        int n = hid_write(dev_, report.data(), report.size());
        if (n < 0) return io_error(IoKind::Other, library_error(dev_));
        return {};
    }

private:
    hid_device* dev_;
};

class SystemHid : public HidBackend {
public:
    std::vector<HidDeviceEntry> enumerate() override {
        MutexLock lock(hid_mu());
        std::vector<HidDeviceEntry> out;
        if (hid_init() != 0) return out;
        hid_device_info* all = hid_enumerate(0, 0);
        for (auto* d = all; d; d = d->next)
            out.push_back({path_text(d->path), d->vendor_id, d->product_id, from_wide(d->product_string), false});
        hid_free_enumeration(all);
        return out;
    }
    IoResult<std::unique_ptr<HidDevice>> open(const std::string& path) override {
        MutexLock lock(hid_mu());
        // hid_init is idempotent; hid_exit is never called, since a card may be open.
        if (hid_init() != 0) return io_error(IoKind::Other, "HID: " + library_error(nullptr));
        hid_device* dev = hid_open_path(path.c_str());
        if (!dev) return io_error(IoKind::Other, path + ": " + library_error(nullptr));
        return std::unique_ptr<HidDevice>(std::make_unique<SystemDevice>(dev));
    }
};

}  // namespace

HidBackend& system_hid() {
    static auto* hid = new SystemHid;
    return *hid;
}

}  // namespace corvane::audio
