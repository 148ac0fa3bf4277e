// A USB access facility in memory: devices made from a few descriptor lines,
// and handles that record every claim, control transfer and bulk write (no
// USB device can be made on a build machine, and the program installs no
// facility of its own).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include "corvane/audio/usb/usb_access.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio::testing {

// Calls made on a handle become plain records that a test compares with an expected list: control
// transfers as Xfer values, claims and releases as text, bulk writes as byte vectors. One mutex
// guards the records, since a writer thread can add to them while the test reads copies. The
// provider pairs listed devices with handles by position, and a reader opened on a handle takes
// its data from that handle's queue. Tests script failures, short writes and incoming data through
// plain members, which must be filled before the calls that consult them.
struct Xfer {
    char dir;  // 'o' out, 'i' in
    std::uint8_t type, request;
    std::uint16_t value, index;
    std::vector<std::uint8_t> data;  // out: what was sent; in: the length asked, as zeros
    // Data takes part in the comparison, so an IN transfer that asked for the wrong length fails
    // although its content is just zeros.
    bool operator==(const Xfer&) const = default;
};
inline Xfer out(std::uint8_t type, std::uint8_t req, std::uint16_t value, std::uint16_t index,
                std::vector<std::uint8_t> data = {}) {
    return {'o', type, req, value, index, std::move(data)};
}
// Type 0xC0 (vendor request, device to host) and index 0 are fixed here; an expected read with
// another type or index has to be written as a full Xfer.
inline Xfer in(std::uint8_t req, std::uint16_t value, std::uint16_t len) {
    return {'i', 0xC0, req, value, 0, std::vector<std::uint8_t>(len)};
}
// Lets a failed comparison print readable transfers: out(0x41, 0x07, 0x0300, 0) appears as "out 41
// 07 0300 0000 [ ]".
inline std::ostream& operator<<(std::ostream& os, const Xfer& x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %02x %02x %04x %04x [", x.dir == 'o' ? "out" : "in", x.type, x.request, x.value,
                  x.index);
    os << buf;
    for (auto b : x.data) {
        std::snprintf(buf, sizeof buf, " %02x", b);
        os << buf;
    }
    return os << " ]";
}

// One interface of a made-up device: endpoints as (address, transfer, max packet).
struct FakeInterface {
    // A second alternate setting is a further entry with the same number, not a field of the
    // first.
    std::uint8_t number, alternate, iclass, subclass;
    std::vector<UsbEndpoint> endpoints;
};
// Bit 7 of the address marks IN, so 0x81 is endpoint 1 IN and 0x02 is endpoint 2 OUT. Transfer 2
// means bulk and 3 interrupt, as in USB descriptors.
inline UsbEndpoint bulk_in(std::uint8_t ep = 0x81, std::uint16_t max = 64) { return {ep, 2, max}; }
inline UsbEndpoint bulk_out(std::uint8_t ep = 0x02, std::uint16_t max = 64) { return {ep, 2, max}; }
inline UsbEndpoint interrupt_in(std::uint8_t ep = 0x83) { return {ep, 3, 16}; }

// Raw descriptor bytes: device, one configuration, its interfaces and endpoints.
inline std::vector<std::uint8_t> descriptor_bytes(std::uint16_t vid, std::uint16_t pid,
                                                  const std::vector<FakeInterface>& ifs,
                                                  std::uint8_t max_packet0 = 64) {
    // Two-byte values go low byte first: vendor 0x0403 becomes 03 04, and the fixed 00 01 after
    // the product id reads back as release 0x0100.
    std::vector<std::uint8_t> b{18,
                                1,
                                0x00,
                                0x02,
                                0,
                                0,
                                0,
                                max_packet0,
                                std::uint8_t(vid),
                                std::uint8_t(vid >> 8),
                                std::uint8_t(pid),
                                std::uint8_t(pid >> 8),
                                0x00,
                                0x01,
                                1,
                                2,
                                3,
                                1};
    // The total length stays 0, so a parser has to walk by the length byte of each descriptor to
    // find what follows.
    b.insert(b.end(), {9, 2, 0, 0, std::uint8_t(ifs.size()), 1, 0, 0x80, 50});
    for (const auto& i : ifs) {
        b.insert(b.end(), {9, 4, i.number, i.alternate, std::uint8_t(i.endpoints.size()), i.iclass, i.subclass, 0, 0});
        for (const auto& e : i.endpoints)
            b.insert(b.end(),
                     {7, 5, e.address, e.transfer, std::uint8_t(e.max_packet), std::uint8_t(e.max_packet >> 8), 0});
    }
    return b;
}

class FakeUsbHandle : public UsbHandle {
public:
    explicit FakeUsbHandle(std::vector<std::uint8_t> desc) : desc_(std::move(desc)) {}

    // Test controls, set before use.
    std::function<std::optional<IoError>(const Xfer&)> fail_control;  // a failure for this transfer
    // While empty it equals no interface number, so claims succeed.
    std::optional<std::uint8_t> fail_claim;
    std::deque<size_t> bulk_accepts;      // bytes the next bulk writes take (else all)
    std::optional<IoError> bulk_failure;  // every bulk write fails with it
    // What the reader hands out, one transfer each; an empty one is a read
    // in which nothing arrived (it lasts the time-out).
    std::deque<std::vector<std::uint8_t>> reads;

    IoResult<std::vector<std::uint8_t>> descriptors() override { return desc_; }
    IoStatus claim_interface(std::uint8_t n) override {
        MutexLock l(mu_);
        // Returning before the event is added keeps refused claims out of events(), which then
        // shows just what was really taken.
        if (fail_claim == n) return io_error(IoKind::PermissionDenied, "claim refused");
        events_.push_back("claim " + std::to_string(n));
        return {};
    }
    IoStatus release_interface(std::uint8_t n) override {
        MutexLock l(mu_);
        events_.push_back("release " + std::to_string(n));
        return {};
    }
    IoResult<size_t> control_out(UsbSetup s, std::span<const std::uint8_t> data, std::chrono::nanoseconds) override {
        return control(Xfer{'o', type(s), req(s), value(s), index(s), {data.begin(), data.end()}}, data.size());
    }
    // The buffer is not written: the caller gets its full length back as the count, and its bytes
    // stay as they were.
    IoResult<size_t> control_in(UsbSetup s, std::span<std::uint8_t> buf, std::chrono::nanoseconds) override {
        return control(Xfer{'i', type(s), req(s), value(s), index(s), std::vector<std::uint8_t>(buf.size())},
                       buf.size());
    }
    IoResult<size_t> bulk_write(std::uint8_t ep, std::span<const std::uint8_t> data,
                                std::chrono::nanoseconds) override {
        MutexLock l(mu_);
        bulk_endpoint = ep;
        // Checked before bulk_accepts and the record, so a failing write uses up no scripted size
        // and leaves no trace but the endpoint.
        if (bulk_failure) return *bulk_failure;
        size_t n = data.size();
        if (!bulk_accepts.empty()) {
            // With 40 scripted and 64 offered, 40 are recorded and returned, and the other 24 are
            // left for the caller to send again.
            n = std::min(n, bulk_accepts.front());
            bulk_accepts.pop_front();
        }
        bulks_.emplace_back(data.begin(), data.begin() + n);
        return n;
    }
    IoResult<std::unique_ptr<UsbReader>> open_reader(std::uint8_t ep, unsigned transfers,
                                                     std::uint64_t max_packet) override;

    std::vector<Xfer> controls() {
        MutexLock l(mu_);
        return controls_;
    }
    void clear_controls() {
        MutexLock l(mu_);
        controls_.clear();
    }
    std::vector<std::string> events() {
        MutexLock l(mu_);
        return events_;
    }
    std::vector<std::vector<std::uint8_t>> bulks() {
        MutexLock l(mu_);
        return bulks_;
    }
    std::uint8_t bulk_endpoint = 0;
    std::uint8_t reader_endpoint = 0;
    unsigned reader_transfers = 0;
    std::uint64_t reader_max_packet = 0;

private:
    // The set-up word holds value in bits 0-15, index in 16-31, type in 32-39 and request in
    // 40-47: 0x074100000300 is request 0x07, type 0x41, index 0, value 0x0300.
    static std::uint8_t type(UsbSetup s) { return std::uint8_t(s >> 32); }
    static std::uint8_t req(UsbSetup s) { return std::uint8_t(s >> 40); }
    static std::uint16_t value(UsbSetup s) { return std::uint16_t(s); }
    static std::uint16_t index(UsbSetup s) { return std::uint16_t(s >> 16); }
    // The hook runs with the mutex held, so it must not call controls() or events(), which lock it
    // too. A transfer it fails is not recorded.
    IoResult<size_t> control(Xfer x, size_t n) {
        MutexLock l(mu_);
        if (fail_control)
            if (auto e = fail_control(x)) return *e;
        controls_.push_back(std::move(x));
        return n;
    }

    std::vector<std::uint8_t> desc_;
    Mutex mu_;
    std::vector<Xfer> controls_ GUARDED_BY(mu_);
    std::vector<std::string> events_ GUARDED_BY(mu_);
    std::vector<std::vector<std::uint8_t>> bulks_ GUARDED_BY(mu_);
};

// Holds a plain reference, so the handle must outlive it; the CAT readers ensure this by declaring
// their shared handle before the reader.
class FakeUsbReader : public UsbReader {
public:
    explicit FakeUsbReader(FakeUsbHandle& h) : h_(h) {}
    IoResult<size_t> read(std::span<std::uint8_t> buf, std::chrono::nanoseconds timeout) override {
        if (h_.reads.empty() || h_.reads.front().empty()) {
            // A scripted empty entry is used up here, so each one costs a single time-out before
            // the next entry is delivered.
            if (!h_.reads.empty()) h_.reads.pop_front();
            std::this_thread::sleep_for(timeout);  // nothing arrived in time
            return size_t{0};
        }
        auto next = std::move(h_.reads.front());
        h_.reads.pop_front();
        // One call takes one entry, and bytes beyond the buffer go with it, so entries should fit
        // the reader's buffer.
        size_t n = std::min(buf.size(), next.size());
        std::copy_n(next.begin(), n, buf.begin());
        return n;
    }

private:
    FakeUsbHandle& h_;
};

// Defined down here because it needs the complete FakeUsbReader. Its arguments are kept for the
// tests to check.
inline IoResult<std::unique_ptr<UsbReader>> FakeUsbHandle::open_reader(std::uint8_t ep, unsigned transfers,
                                                                       std::uint64_t max_packet) {
    reader_endpoint = ep;
    reader_transfers = transfers;
    reader_max_packet = max_packet;
    return std::unique_ptr<UsbReader>(std::make_unique<FakeUsbReader>(*this));
}

class FakeUsbProvider : public UsbProvider {
public:
    // A device listed with its descriptors; the handle is made on the first open.
    std::shared_ptr<FakeUsbHandle> add(UsbDevice d, std::vector<std::uint8_t> desc) {
        devices.push_back(std::move(d));
        // Made at once, so a test can script failures and reads before anything opens the device.
        handles.push_back(std::make_shared<FakeUsbHandle>(std::move(desc)));
        return handles.back();
    }
    std::vector<UsbDevice> list_devices() override { return devices; }
    IoResult<std::shared_ptr<UsbHandle>> open(const UsbDevice& d) override {
        // Matches by path alone. Opening twice gives the same handle, with its earlier records
        // still in it.
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].path == d.path) return std::shared_ptr<UsbHandle>(handles[i]);
        return io_error(IoKind::NotFound, d.path + ": gone");
    }
    std::vector<UsbDevice> devices;
    std::vector<std::shared_ptr<FakeUsbHandle>> handles;
};

// The manufacturer is not a parameter; tests that need one set it on the result.
inline UsbDevice usb_dev(std::uint16_t vid, std::uint16_t pid, std::string path,
                         std::vector<std::array<std::uint8_t, 3>> interfaces = {}, std::string serial = "",
                         std::string product = "", bool permission = true) {
    UsbDevice d;
    d.vid = vid;
    d.pid = pid;
    d.path = std::move(path);
    d.interfaces = std::move(interfaces);
    d.serial = std::move(serial);
    d.product = std::move(product);
    d.permission = permission;
    return d;
}

}  // namespace corvane::audio::testing
