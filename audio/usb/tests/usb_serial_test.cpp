// The USB serial driver against a facility that records every transfer: the
// exact set-up of each chip family, the line changes, the interface choice
// and its errors, the FTDI reader, and the writer thread's transfers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "corvane/audio/trusdx/trusdx.hpp"
#include "corvane/audio/usb/usb_serial.hpp"
#include "fake_usb.hpp"

namespace corvane::audio {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Each test opens a made-up device through the public calls and compares the recorded transfers,
// claims and releases with literal lists. Opening claims interfaces and sends the chip's set-up;
// the interfaces are released when the last reference to the port goes. The CAT port made from it
// has a reader called by the test itself and a writer served by a detached thread. What that
// thread does is therefore awaited by polling, and incoming data or short writes are scripted on
// the handle before the call that needs them.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once and success returns
    // without waiting out the limit.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const std::array<std::uint8_t, 3> kVendor{0xFF, 0xFF, 0xFF};

struct Rig {
    std::shared_ptr<FakeUsbProvider> provider = std::make_shared<FakeUsbProvider>();
    std::shared_ptr<FakeUsbHandle> handle;
    // The triples go into the device list and the interfaces into the descriptor bytes; they are
    // separate inputs and are not derived from each other. The product "Adapter" turns up in the
    // expected error texts.
    Rig(std::uint16_t vid, std::uint16_t pid, const std::vector<FakeInterface>& ifs, std::uint8_t max_packet0 = 64,
        std::vector<std::array<std::uint8_t, 3>> triples = {kVendor}) {
        handle = provider->add(usb_dev(vid, pid, "1-1", std::move(triples), "", "Adapter", true),
                               descriptor_bytes(vid, pid, ifs, max_packet0));
    }
    // Each call reaches the same handle, so records from an earlier open are still there unless a
    // test clears them.
    IoResult<std::shared_ptr<UsbSerial>> open(const std::string& addr, std::uint32_t baud = 115200,
                                              SerialFraming f = kFraming8N1) {
        return open_usb_serial_port(addr, baud, f, provider);
    }
};

// One bulk pair with 64-byte packets. Devices with two ports pass other endpoint addresses to tell
// the pairs apart.
FakeInterface vendor_if(std::uint8_t n, std::uint8_t in_ep = 0x81, std::uint8_t out_ep = 0x02) {
    return {n, 0, 0xFF, 0xFF, {bulk_in(in_ep), bulk_out(out_ep)}};
}

TEST(UsbSerial, ChipSetUpSequences) {
    // One row is a device, what is asked of it, and the exact transfers and claims in order.
    struct Case {
        const char* name;
        std::uint16_t vid, pid;
        std::vector<FakeInterface> ifs;
        const char* addr;
        std::uint32_t baud;
        // The arguments are data bits, parity and stop bits, with parity 1 odd and 2 even: (7, 2,
        // 2) is 7E2. CP210x packs it as 0x0722, one hex digit for each value; FTDI packs 8O2 as
        // 0x1108, with parity from bit 8 and stop bits from bit 11.
        SerialFraming framing;
        std::uint8_t max_packet0;
        // Order matters as well as content, because the vectors are compared element by element;
        // an additional transfer also fails the row.
        std::vector<Xfer> want;
        std::vector<std::string> claims;
    };
    // Rates sent as four bytes go low byte first: 115200 is 0x0001C200, so 00 C2 01 00, and 9600
    // is 0x2580, so 80 25 00 00. In the CDC line coding the three bytes after the rate are stop
    // code, parity and data bits, with stop code 0 for one stop bit and 2 for two. The index of
    // CDC transfers is the communication interface. For FTDI it is the port counted from 1, except
    // that the single-port chip sends its divisor with index 0.
    const Case cases[] = {
        {"cdc-acm 8N1 at 115200",
         0x2341,
         0x0043,
         {{0, 0, 2, 2, {interrupt_in()}}, {1, 0, 0x0A, 0, {bulk_out(0x04), bulk_in(0x83)}}},
         "usb:2341:0043",
         115200,
         kFraming8N1,
         64,
         {out(0x21, 0x20, 0, 0, {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}), out(0x21, 0x22, 0, 0)},
         {"claim 0", "claim 1"}},
        {"cdc-acm 7E2 at 9600 on communication interface 2",
         0x2341,
         0x0043,
         {{2, 0, 2, 2, {interrupt_in()}}, {3, 0, 0x0A, 0, {bulk_in(), bulk_out()}}},
         "usb:2341:0043",
         9600,
         serial_framing(7, 2, 2),
         64,
         {out(0x21, 0x20, 0, 2, {0x80, 0x25, 0, 0, 2, 2, 7}), out(0x21, 0x22, 0, 2)},
         {"claim 2", "claim 3"}},
        {"ftdi single port at 9600",
         0x0403,
         0x6001,
         {vendor_if(0)},
         "usb:0403:6001",
         9600,
         kFraming8N1,
         8,
         {out(0x40, 0x00, 0, 1), out(0x40, 0x04, 0x0008, 1), out(0x40, 0x02, 0, 1), out(0x40, 0x09, 1, 1),
          out(0x40, 0x03, 0x4138, 0), out(0x40, 0x01, 0x0100, 1), out(0x40, 0x01, 0x0200, 1)},
         {"claim 0"}},
        {"ftdi second port of two, 8O2, at 115200",
         0x0403,
         0x6010,
         {vendor_if(0), vendor_if(1, 0x83, 0x04)},
         "usb:0403:6010#1",
         115200,
         serial_framing(8, 1, 2),
         64,
         {out(0x40, 0x00, 0, 2), out(0x40, 0x04, 0x1108, 2), out(0x40, 0x02, 0, 2), out(0x40, 0x09, 1, 2),
          out(0x40, 0x03, 26, 2), out(0x40, 0x01, 0x0100, 2), out(0x40, 0x01, 0x0200, 2)},
         {"claim 1"}},
        {"ftdi multi-port at 2 Mbaud carries bit 16 beside the port",
         0x0403,
         0x6010,
         {vendor_if(0), vendor_if(1)},
         "usb:0403:6010",
         2'000'000,
         kFraming8N1,
         64,
         {out(0x40, 0x00, 0, 1), out(0x40, 0x04, 8, 1), out(0x40, 0x02, 0, 1), out(0x40, 0x09, 1, 1),
          out(0x40, 0x03, 1, 1), out(0x40, 0x01, 0x0100, 1), out(0x40, 0x01, 0x0200, 1)},
         {"claim 0"}},
        {"cp210x 8N1 at 115200",
         0x10c4,
         0xea60,
         {vendor_if(0)},
         "usb:10c4:ea60",
         115200,
         kFraming8N1,
         64,
         {out(0x41, 0x00, 1, 0), out(0x41, 0x1E, 0, 0, {0x00, 0xC2, 0x01, 0x00}), out(0x41, 0x03, 0x0800, 0),
          out(0x41, 0x07, 0x0300, 0)},
         {"claim 0"}},
        {"cp210x second interface, 7E2",
         0x10c4,
         0xea70,
         {vendor_if(0), vendor_if(1)},
         "usb:10c4:ea70#1",
         9600,
         serial_framing(7, 2, 2),
         64,
         {out(0x41, 0x00, 1, 1), out(0x41, 0x1E, 0, 1, {0x80, 0x25, 0, 0}), out(0x41, 0x03, 0x0722, 1),
          out(0x41, 0x07, 0x0300, 1)},
         {"claim 1"}},
        {"ch34x 8N1 at 115200",
         0x1a86,
         0x7523,
         {vendor_if(0)},
         "usb:1a86:7523",
         115200,
         kFraming8N1,
         8,
         {in(0x5F, 0, 2), out(0x40, 0xA1, 0, 0), out(0x40, 0x9A, 0x1312, 0xCC83), out(0x40, 0x9A, 0x0F2C, 0x0008),
          in(0x95, 0x2518, 2), out(0x40, 0x9A, 0x2518, 0xC3), in(0x95, 0x0706, 2), out(0x40, 0xA1, 0x501F, 0xD90A),
          out(0x40, 0x9A, 0x1312, 0xCC83), out(0x40, 0x9A, 0x0F2C, 0x0008), out(0x40, 0xA4, 0xFFFF, 0)},
         {"claim 0"}},
        {"ch34x 5S2 at 9600",
         0x1a86,
         0x7523,
         {vendor_if(0)},
         "usb:1a86:7523",
         9600,
         serial_framing(5, 4, 2),
         8,
         {in(0x5F, 0, 2), out(0x40, 0xA1, 0, 0), out(0x40, 0x9A, 0x1312, 0xB282), out(0x40, 0x9A, 0x0F2C, 0x000C),
          in(0x95, 0x2518, 2), out(0x40, 0x9A, 0x2518, 0xFC), in(0x95, 0x0706, 2), out(0x40, 0xA1, 0x501F, 0xD90A),
          out(0x40, 0x9A, 0x1312, 0xB282), out(0x40, 0x9A, 0x0F2C, 0x000C), out(0x40, 0xA4, 0xFFFF, 0)},
         {"claim 0"}},
        {"pl2303 with a 64-byte endpoint 0",
         0x067b,
         0x2303,
         {{0, 0, 0xFF, 0, {interrupt_in(), bulk_out(0x02), bulk_in(0x83)}}},
         "usb:067b:2303",
         9600,
         kFraming8N1,
         64,
         {in(0x01, 0x8484, 1), out(0x40, 0x01, 0x0404, 0), in(0x01, 0x8484, 1), in(0x01, 0x8383, 1),
          in(0x01, 0x8484, 1), out(0x40, 0x01, 0x0404, 1), in(0x01, 0x8484, 1), in(0x01, 0x8383, 1),
          out(0x40, 0x01, 0, 1), out(0x40, 0x01, 1, 0), out(0x40, 0x01, 2, 0x44),
          out(0x21, 0x20, 0, 0, {0x80, 0x25, 0, 0, 0, 0, 8}), out(0x21, 0x22, 0, 0)},
         {"claim 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each row, so that the records start empty.
        Rig rig(c.vid, c.pid, c.ifs, c.max_packet0);
        auto s = rig.open(c.addr, c.baud, c.framing);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(rig.handle->controls(), c.want);
        EXPECT_EQ(rig.handle->events(), c.claims);
        // The remembered levels are read under the port's line mutex. Both start off, which agrees
        // with the set-up leaving DTR and RTS low.
        MutexLock lines((*s)->line_mu);
        EXPECT_FALSE((*s)->dtr || (*s)->rts);
    }
    // PL2303 whose endpoint 0 takes 8 bytes: the one value that depends on it.
    Rig small(0x067b, 0x2303, {vendor_if(0)}, 8);
    // The set-up must have succeeded before the eleventh transfer, index 10, can be looked at.
    ASSERT_TRUE(small.open("usb:067b:2303", 9600).ok());
    EXPECT_EQ(small.handle->controls()[10], out(0x40, 0x01, 2, 0x24));
}

TEST(UsbSerial, BaudWords) {
    struct Case {
        std::uint32_t baud, divisor;
    };
    // FTDI divides 3 MHz: 3000000 / 115200 is about 26, and 3000000 / 300 is 10000. For 9600 the
    // quotient is 312.5; 312 is 0x138, and the half is coded as bit 14, giving 0x4138. The two top
    // rates have codes of their own, 0 for 3 Mbaud and 1 for 2 Mbaud.
    for (auto [baud, divisor] :
         {Case{115200, 26}, Case{9600, 0x4138}, Case{3'000'000, 0}, Case{2'000'000, 1}, Case{300, 10000}}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(ftdi_divisor(baud), divisor);
    }
    // The two words are the indexes of the 0x9A writes in the set-up table: 0xCC83 goes with value
    // 0x1312 and 0x0008 with 0x0F2C.
    struct Ch {
        std::uint32_t baud;
        std::uint16_t first, second;
    };
    // The low byte of the first word changes with the range of the rate: 0x83 at 115200, 0x82 at
    // 9600, 0x80 at 46.
    for (auto c : {Ch{115200, 0xCC83, 0x0008}, Ch{9600, 0xB282, 0x000C}, Ch{921600, 0xF387, 0x0000},
                   Ch{23392, 0x0083, 0x0011}, Ch{46, 0x0180, 0x00CF}}) {
        SCOPED_TRACE(c.baud);
        auto w = ch34x_baud_words(c.baud);
        ASSERT_TRUE(w.ok()) << w.error();
        EXPECT_EQ(w->first, c.first);
        EXPECT_EQ(w->second, c.second);
    }
    // 46 above still has an encoding, so this pair of values pins the lower limit from both sides.
    auto slow = ch34x_baud_words(45);
    EXPECT_EQ(slow.kind(), IoKind::InvalidInput);
    EXPECT_EQ(slow.error(), "45 baud is too slow for a CH34x");
    EXPECT_EQ(framing_text(serial_framing(7, 2, 2)), "7E2");
    EXPECT_EQ(framing_text(kFraming8N1), "8N1");
}

TEST(UsbSerial, RefusedOpenings) {
    // A communication interface with no bulk endpoints, as such devices have; the data has to come
    // from another interface.
    const FakeInterface cdc_comm{0, 0, 2, 2, {interrupt_in()}};
    // Has the class of a data interface but no bulk pair, so it is found and then refused for its
    // endpoints.
    const FakeInterface cdc_data_interrupt{1, 0, 0x0A, 0, {interrupt_in(0x85)}};
    // Covers refusals for framing, device kind, port number, endpoints and rate. Ports count from
    // 0, so #1 on a device with one port is already out of range, and so is #2 on one with two.
    struct Case {
        const char* name;
        std::uint16_t vid, pid;
        std::vector<FakeInterface> ifs;
        const char* addr;
        SerialFraming framing;
        IoKind kind;
        const char* error;
    };
    const Case cases[] = {
        {"nine data bits",
         0x0403,
         0x6001,
         {vendor_if(0)},
         "usb:0403:6001",
         serial_framing(9, 0, 1),
         IoKind::InvalidInput,
         "9 data bits, 1 stop bits: not a serial framing"},
        {"three stop bits",
         0x0403,
         0x6001,
         {vendor_if(0)},
         "usb:0403:6001",
         serial_framing(8, 0, 3),
         IoKind::InvalidInput,
         "8 data bits, 3 stop bits: not a serial framing"},
        {"not a serial chip",
         0x10c4,
         0xea62,
         {vendor_if(0)},
         "usb:10c4:ea62",
         kFraming8N1,
         IoKind::Unsupported,
         "USB 10c4:ea62 Adapter: not a USB serial device this app drives"},
        {"cdc data with an interrupt endpoint only",
         0x2341,
         0x0043,
         {cdc_comm, cdc_data_interrupt},
         "usb:2341:0043",
         kFraming8N1,
         IoKind::NotFound,
         "USB 2341:0043 Adapter (CDC-ACM serial): no bulk endpoints"},
        {"cdc second port of one",
         0x2341,
         0x0043,
         {cdc_comm, cdc_data_interrupt},
         "usb:2341:0043#1",
         kFraming8N1,
         IoKind::NotFound,
         "USB 2341:0043 Adapter (CDC-ACM serial): no serial port 1"},
        {"cdc communication without data",
         0x2341,
         0x0043,
         {cdc_comm},
         "usb:2341:0043",
         kFraming8N1,
         IoKind::NotFound,
         "USB 2341:0043 Adapter (CDC-ACM serial): no data interface"},
        {"cdc data only, second asked",
         0x2341,
         0x0043,
         {{0, 0, 0x0A, 0, {bulk_in(), bulk_out()}}},
         "usb:2341:0043#1",
         kFraming8N1,
         IoKind::NotFound,
         "USB 2341:0043 Adapter (CDC-ACM serial): no data interface 1"},
        {"ftdi third port of two",
         0x0403,
         0x6010,
         {vendor_if(0), vendor_if(1)},
         "usb:0403:6010#2",
         kFraming8N1,
         IoKind::NotFound,
         "USB 0403:6010 Adapter (FTDI serial): no port 2"},
        {"ch34x without bulk pair",
         0x1a86,
         0x7523,
         {{0, 0, 0xFF, 0, {bulk_in(), interrupt_in()}}},
         "usb:1a86:7523",
         kFraming8N1,
         IoKind::NotFound,
         "USB 1a86:7523 Adapter (CH34x): no bulk endpoints"},
        {"ch34x too slow",
         0x1a86,
         0x7523,
         {vendor_if(0)},
         "usb:1a86:7523",
         kFraming8N1,
         IoKind::InvalidInput,
         "45 baud is too slow for a CH34x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The CDC rows share one vendor id, and that decides whether the device is listed with a
        // communication interface or a vendor one.
        bool cdc = c.vid == 0x2341;
        Rig rig(c.vid, c.pid, c.ifs, 64,
                cdc ? std::vector<std::array<std::uint8_t, 3>>{{2, 2, 0}} : std::vector{kVendor});
        // A row has no rate field, so the slow row is picked out by its name; renaming it would
        // have it opened at 115200, where it succeeds.
        auto s = rig.open(c.addr, std::string(c.name) == "ch34x too slow" ? 45 : 115200, c.framing);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.error(), c.error);
    }
}

TEST(UsbSerial, CdcClaimsThePortsOwnPairAndReleasesOnFailure) {
    // Two complete ports, interfaces 0 with 1 and 2 with 3. The second has its own endpoints and a
    // 32-byte IN packet, so a mix-up of the pairs shows in the checks below.
    Rig rig(0x2341, 0x0043,
            {{0, 0, 2, 2, {interrupt_in()}},
             {1, 0, 0x0A, 0, {bulk_in(0x81), bulk_out(0x01)}},
             {2, 0, 2, 2, {interrupt_in(0x84)}},
             {3, 0, 0x0A, 0, {bulk_in(0x85, 32), bulk_out(0x06)}}},
            64, {{2, 2, 0}});
    auto s = rig.open("usb:2341:0043#1");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(rig.handle->events(), (std::vector<std::string>{"claim 2", "claim 3"}));
    // The communication interface's number, which the control transfers carry as their index, not
    // the number of the data interface.
    EXPECT_EQ((*s)->index, 2);
    EXPECT_EQ((*s)->in_endpoint, 0x85);
    EXPECT_EQ((*s)->out_endpoint, 0x06);
    // Taken from the IN endpoint; the OUT endpoint of this pair has 64.
    EXPECT_EQ((*s)->max_packet, 32);
    // Assigning an error drops the one reference to the port, and its end releases both
    // interfaces.
    s = io_error(IoKind::Other, "dropped");
    EXPECT_EQ(rig.handle->events(), (std::vector<std::string>{"claim 2", "claim 3", "release 2", "release 3"}));

    // A set-up transfer that fails names the port and the request, keeps the
    // facility's kind, and leaves nothing claimed.
    Rig ftdi(0x0403, 0x6001, {vendor_if(0)});
    ftdi.handle->fail_control = [](const Xfer& x) -> std::optional<IoError> {
        // Request 0x03 sets the divisor and comes after four transfers that succeed, so the
        // failure falls in the middle of the set-up with interface 0 already claimed.
        if (x.request == 0x03) return IoError(IoKind::TimedOut, "Operation timed out");
        return std::nullopt;
    };
    auto failed = ftdi.open("usb:0403:6001");
    EXPECT_EQ(failed.kind(), IoKind::TimedOut);
    EXPECT_EQ(failed.error(), "usb:0403:6001: control 0x03: Operation timed out");
    EXPECT_EQ(ftdi.handle->events(), (std::vector<std::string>{"claim 0", "release 0"}));

    Rig refused(0x2341, 0x0043, {{0, 0, 2, 2, {}}, {1, 0, 0x0A, 0, {bulk_in(), bulk_out()}}}, 64, {{2, 2, 0}});
    // The communication interface is claimed first, so refusing the data interface tests that a
    // half-finished claim is undone.
    refused.handle->fail_claim = 1;
    auto r = refused.open("usb:2341:0043");
    EXPECT_EQ(r.error(), "claim refused");
    // Interface 1 was not obtained, so it must not be released either.
    EXPECT_EQ(refused.handle->events(), (std::vector<std::string>{"claim 0", "release 0"}));
}

TEST(UsbSerial, LineChangesKeepTheOtherLine) {
    // The second list is what switching RTS on sends while DTR is still on from the first step.
    struct Case {
        const char* name;
        std::uint16_t vid, pid;
        std::vector<Xfer> dtr_on, then_rts_on;
    };
    // CDC and CP210x send both levels together, DTR as bit 0 and RTS as bit 1, so the low byte
    // goes from 1 to 3; the CP210x high byte 0x03 marks both as changing. FTDI needs one transfer
    // for each line, 0x01xx for DTR and 0x02xx for RTS. CH34x levels are inverted: from 0xFFFF,
    // DTR clears 0x20 to give 0xFFDF, and RTS then clears 0x40 to give 0xFF9F.
    const Case cases[] = {
        {"cdc", 0x2341, 0x0043, {out(0x21, 0x22, 1, 0)}, {out(0x21, 0x22, 3, 0)}},
        {"ftdi",
         0x0403,
         0x6001,
         {out(0x40, 0x01, 0x0101, 1), out(0x40, 0x01, 0x0200, 1)},
         {out(0x40, 0x01, 0x0101, 1), out(0x40, 0x01, 0x0202, 1)}},
        {"cp210x", 0x10c4, 0xea60, {out(0x41, 0x07, 0x0301, 0)}, {out(0x41, 0x07, 0x0303, 0)}},
        {"ch34x", 0x1a86, 0x7523, {out(0x40, 0xA4, 0xFFDF, 0)}, {out(0x40, 0xA4, 0xFF9F, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool cdc = c.vid == 0x2341;
        // The CDC device has a data interface alone, which also opens when port 0 is asked; its
        // line requests go to interface 0.
        Rig rig(c.vid, c.pid,
                cdc ? std::vector<FakeInterface>{{0, 0, 0x0A, 0, {bulk_in(), bulk_out()}}}
                    : std::vector<FakeInterface>{vendor_if(0)},
                64, cdc ? std::vector<std::array<std::uint8_t, 3>>{{0x0A, 0, 0}} : std::vector{kVendor});
        // Four padded digits are needed, since the address grammar refuses shorter ids: 0x43 must
        // become "0043".
        auto s = rig.open("usb:" + fmt::format("{:04x}:{:04x}", c.vid, c.pid)).value();
        // Removes the set-up transfers, which would otherwise stand before the one expected.
        rig.handle->clear_controls();
        ASSERT_TRUE(usb_serial_set_dtr(*s, true).ok());
        EXPECT_EQ(rig.handle->controls(), c.dtr_on);
        rig.handle->clear_controls();
        ASSERT_TRUE(usb_serial_set_rts(*s, true).ok());
        EXPECT_EQ(rig.handle->controls(), c.then_rts_on);
    }

    // A refused change is not recorded: the next change of the other line
    // sends the old level.
    Rig rig(0x10c4, 0xea60, {vendor_if(0)});
    auto s = rig.open("usb:10c4:ea60").value();
    // Installed after opening, as it refuses each transfer and the set-up would fail too.
    rig.handle->fail_control = [](const Xfer&) { return IoError(IoKind::Other, "stall"); };
    auto r = usb_serial_set_dtr(*s, true);
    EXPECT_EQ(r.error(), "usb:10c4:ea60: control 0x07: stall");
    {
        // The braces let go of the line mutex before the next change of a line.
        MutexLock lines(s->line_mu);
        EXPECT_FALSE(s->dtr);
    }
    rig.handle->fail_control = nullptr;
    rig.handle->clear_controls();
    ASSERT_TRUE(usb_serial_set_rts(*s, true).ok());
    // 0x0302 is RTS on and DTR off. Had the refused level been remembered, this would be 0x0303.
    EXPECT_EQ(rig.handle->controls(), std::vector<Xfer>{out(0x41, 0x07, 0x0302, 0)});

    // FTDI: when the DTR transfer fails, the RTS transfer is not sent.
    Rig ftdi(0x0403, 0x6001, {vendor_if(0)});
    auto f = ftdi.open("usb:0403:6001").value();
    ftdi.handle->clear_controls();
    ftdi.handle->fail_control = [](const Xfer& x) -> std::optional<IoError> {
        // Fails DTR on and nothing else, so an RTS transfer sent after it would succeed and be
        // recorded.
        if (x.value == 0x0101) return IoError(IoKind::Other, "stall");
        return std::nullopt;
    };
    EXPECT_FALSE(usb_serial_set_dtr(*f, true).ok());
    EXPECT_TRUE(ftdi.handle->controls().empty());
}

TEST(UsbSerial, FtdiReaderDropsTheStatusBytesOfEachPacket) {
    // A packet size of 8 makes the reader's buffer 8 bytes, so each scripted transfer is one
    // packet.
    Rig rig(0x0403, 0x6001, {{0, 0, 0xFF, 0xFF, {bulk_in(0x81, 8), bulk_out(0x02)}}});
    auto s = rig.open("usb:0403:6001").value();
    // Transfers of one packet each (at most 8 bytes), the last a bare status.
    rig.handle->reads = {{0x01, 0x60, 'I', 'D', '0', '2', '0', ';'}, {0x01, 0x60, 'F', 'A'}, {0x01, 0x60}};
    // The chip is FTDI, so the port gets the reader that takes off two bytes per packet; other
    // chips get the plain one.
    auto port = usb_cat_port(s).value();
    EXPECT_EQ(rig.handle->reader_endpoint, 0x81);
    EXPECT_EQ(rig.handle->reader_transfers, 2u);
    EXPECT_EQ(rig.handle->reader_max_packet, 8u);
    std::string got;
    // Smaller than the six bytes left of the first packet, so one packet has to serve two reads.
    char buf[4];
    // The first read fetches a packet, keeps "ID020;" and returns "ID02". The second returns the
    // remaining "0;" without touching the bus, because data is still queued. The third fetches the
    // next packet and returns "FA".
    for (int i = 0; i < 3; ++i) {
        size_t n = port.reader->read(buf, sizeof buf).value();
        got.append(buf, n);
    }
    EXPECT_EQ(got, "ID020;FA");
    // A packet of two bytes is status alone: nothing is queued, and 0 is a normal result, not an
    // error.
    EXPECT_EQ(port.reader->read(buf, sizeof buf).value(), 0u);
}

TEST(UsbSerial, WriterSendsInTransfersOf64AndPutsBackWhatWasNotTaken) {
    Rig rig(0x10c4, 0xea60, {vendor_if(0, 0x81, 0x03)});
    auto s = rig.open("usb:10c4:ea60").value();
    auto port = usb_cat_port(s).value();
    std::string bytes(100, 'x');
    // Every byte differs from the others, so a lost, repeated or misplaced one could be told.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    // Set before anything is queued, while the writer thread has nothing to send and so does not
    // look at it.
    rig.handle->bulk_accepts = {64, 36};
    ASSERT_TRUE(port.writer->write_all(bytes).ok());
    // An error counts as 1, so the wait cannot end on a failed writer. The count includes the
    // transfer in flight, so 0 means that the last one has finished and is recorded.
    ASSERT_TRUE(eventually([&] { return port.writer->pending().value_or(1) == 0; }));
    auto bulks = rig.handle->bulks();
    ASSERT_EQ(bulks.size(), 2u);
    EXPECT_EQ(bulks[0].size(), 64u);
    EXPECT_EQ(bulks[1].size(), 36u);
    EXPECT_EQ(rig.handle->bulk_endpoint, 0x03);
}

TEST(UsbSerial, WriterResendsAShortTransfersRestFirst) {
    Rig rig(0x10c4, 0xea60, {vendor_if(0)});
    auto s = rig.open("usb:10c4:ea60").value();
    auto port = usb_cat_port(s).value();
    std::string bytes(100, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    // Limits the first write alone; later ones take all they are offered.
    rig.handle->bulk_accepts = {40};
    ASSERT_TRUE(port.writer->write_all(bytes).ok());
    ASSERT_TRUE(eventually([&] { return port.writer->pending().value_or(1) == 0; }));
    auto bulks = rig.handle->bulks();
    // The 24 not taken lead the next transfer, before the other 36.
    ASSERT_EQ(bulks.size(), 2u);
    EXPECT_EQ(bulks[0].size(), 40u);
    // The first chunk was 64, of which 24 went back to the front of the queue; with the 36 still
    // waiting that makes 60, which fits in one transfer.
    EXPECT_EQ(bulks[1].size(), 60u);
    std::string sent;
    for (const auto& b : bulks) sent.append(b.begin(), b.end());
    // Sizes alone would also match if the rest had been put at the back, so the joined bytes check
    // the order.
    EXPECT_EQ(sent, bytes);
}

TEST(UsbSerial, WriterAfterAFailedTransferFailsWithItsText) {
    Rig rig(0x10c4, 0xea60, {vendor_if(0)});
    auto s = rig.open("usb:10c4:ea60").value();
    auto port = usb_cat_port(s).value();
    rig.handle->bulk_failure = IoError(IoKind::Other, "usb:10c4:ea60: pipe error");
    // Queuing succeeds, since the failure happens later in the thread. The first 64 bytes fail,
    // and the 136 behind them are discarded.
    ASSERT_TRUE(port.writer->write_all(std::string(200, 'a')).ok());
    // The failure reaches the caller through pending() or the next write; here it is pending()
    // that is polled.
    ASSERT_TRUE(eventually([&] { return !port.writer->pending().ok(); }));
    EXPECT_EQ(port.writer->pending().error(), "usb:10c4:ea60: pipe error");
    // The error stays with the writer, so later writes are refused before they are queued, with
    // the kind Other and the text of the failed transfer.
    auto w = port.writer->write_all("more");
    EXPECT_EQ(w.kind(), IoKind::Other);
    EXPECT_EQ(w.error(), "usb:10c4:ea60: pipe error");
    // From here on a transfer would succeed and be recorded, so an empty record speaks for the
    // emptied queue.
    rig.handle->bulk_failure.reset();
    // The queue was emptied at the failure: nothing more was tried.
    EXPECT_TRUE(rig.handle->bulks().empty());
}

TEST(UsbSerial, DroppingThePortEndsTheWriterAndReleasesTheInterfaces) {
    Rig rig(0x10c4, 0xea60, {vendor_if(0)});
    auto s = rig.open("usb:10c4:ea60").value();
    auto port = usb_cat_port(s).value();
    ASSERT_TRUE(port.writer->write_all("abc").ok());
    // Waits until the bytes are out, because a stopped writer drops what is still queued.
    ASSERT_TRUE(eventually([&] { return rig.handle->bulks().size() == 1; }));
    // Releases nothing yet: the writer thread has its own reference to the port. The CAT reader
    // holds the handle, not the port, so it does not delay the release.
    s.reset();
    port.writer.reset();  // the thread held the last reference
    // The thread is detached and cannot be joined; the release event is the sign that it has ended
    // and let go of the port.
    ASSERT_TRUE(eventually([&] { return rig.handle->events().size() == 2; }));
    EXPECT_EQ(rig.handle->events(), (std::vector<std::string>{"claim 0", "release 0"}));
}

}  // namespace
}  // namespace corvane::audio

namespace corvane::audio {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The (tr)uSDX over a USB adapter: DTR switched on after the set-up, the
// answers read through the bulk reader, the writes queued to the writer.
TEST(UsbSerial, TrusdxOverACp210x) {
    Rig rig(0x10c4, 0xea60, {vendor_if(0)});
    auto port = open_trusdx_port("usb:10c4:ea60", rig.provider);
    ASSERT_TRUE(port.ok()) << port.error();
    auto controls = rig.handle->controls();
    // Needed before the check of the last but one transfer, where a shorter list would make the
    // index wrap.
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls.back(), out(0x41, 0x07, 0x0301, 0));  // DTR on, RTS off
    EXPECT_EQ(controls[controls.size() - 2], out(0x41, 0x07, 0x0300, 0));
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // Chatter while the radio settles is dropped; the answers after it count.
    rig.handle->reads = {bytes("FA1;")};
    // The new entries are empty, and each makes one read sleep through its time-out: 8 times 20 ms
    // is 160 ms.
    rig.handle->reads.resize(1 + 8);  // 8 reads of 20 ms with nothing: past the settling 0.1 s
    // Four answers in two transfers, so they must be split at the semicolons and not by transfer.
    rig.handle->reads.push_back(bytes("ID020;FA00007074000;"));
    rig.handle->reads.push_back(bytes("MD2;IF00007074000     ;"));
    auto answers = trusdx_query(*port, 5s);
    ASSERT_TRUE(answers.ok()) << answers.error();
    // The spaces that pad the IF answer are gone, and so are the semicolons.
    EXPECT_EQ(*answers, (std::vector<std::string>{"ID020", "FA00007074000", "MD2", "IF00007074000"}));
    // The query can return before the thread has sent everything, so this polls. Joining the
    // transfers keeps the check independent of how the bytes were divided among them.
    EXPECT_TRUE(eventually([&] {
        std::string sent;
        for (const auto& b : rig.handle->bulks()) sent.append(b.begin(), b.end());
        return sent == ";UA0;;ID;FA;MD;IF;";
    }));
    // The 0.01 s of silence becomes 115 bytes of 0x80, the middle of the unsigned 8-bit range,
    // between the TX0 and RX commands.
    ASSERT_TRUE(trusdx_key_with_silence(*port->writer, 0.01).ok());
    EXPECT_TRUE(eventually([&] {
        std::string sent;
        for (const auto& b : rig.handle->bulks()) sent.append(b.begin(), b.end());
        // The record was not cleared, so the earlier query stands in front of the keying sequence.
        return sent == ";UA0;;ID;FA;MD;IF;;UA0;;TX0;" + std::string(115, '\x80') + ";RX;";
    }));
    // The 115 samples alone exceed one transfer, so this shows that longer output is really
    // divided.
    for (const auto& b : rig.handle->bulks()) EXPECT_LE(b.size(), 64u);
}

}  // namespace
}  // namespace corvane::audio
