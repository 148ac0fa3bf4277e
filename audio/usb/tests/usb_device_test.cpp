// USB addresses, device kinds and descriptions, the look-up, descriptor
// parsing, the HID output report and the device list answer, against an
// in-memory facility; and the program as it is: no facility at all.
#include <gtest/gtest.h>

#include "corvane/audio/usb/usb_access.hpp"
#include "corvane/audio/usb/usb_serial.hpp"
#include "corvane/base/text.hpp"
#include "fake_usb.hpp"

namespace corvane::audio {
namespace {

using namespace testing;

// Text, device lists and raw descriptor bytes go into the address parser, the look-up, the
// description and the descriptor parser, and results are compared down to the full error text and
// kind. Most tests are tables run in a loop, with a trace naming the failing row. The HID test
// opens through an in-memory provider and then reads the claims and control transfers its handle
// recorded. One test passes no provider and expects the openers to answer that USB is unsupported,
// but a malformed address to be reported first.
TEST(UsbAddress, Grammar) {
    // An empty want marks a row that must fail; error then holds the message without the leading
    // address text.
    struct Case {
        const char* text;
        std::optional<UsbAddress> want;
        const char* error;
    };
    const char* form = "a USB device is usb:VVVV:PPPP";
    const char* port = "the port after # is a number";
    const char* hex = "the USB id is VVVV:PPPP, 4 hex digits each (e.g. usb:1a86:7523)";
    // The port may carry a plus sign but not a minus, and 18446744073709551616 is 2^64, one more
    // than 64 bits hold. An empty serial between "/" and "#" counts as no serial.
    const Case cases[] = {
        {"  USB:1A86:7523 \t", UsbAddress{std::nullopt, 0, 0x1a86, 0x7523}, nullptr},
        {"usb:1a86:7523/ABC#1", UsbAddress{"ABC", 1, 0x1a86, 0x7523}, nullptr},
        {"usb:1a86:7523/#2", UsbAddress{std::nullopt, 2, 0x1a86, 0x7523}, nullptr},
        {"usb:1a86:7523#+3", UsbAddress{std::nullopt, 3, 0x1a86, 0x7523}, nullptr},
        {"usb:1a86:7523/a#b#4", UsbAddress{"a#b", 4, 0x1a86, 0x7523}, nullptr},  // the last "#" splits
        {"usb:1a86:7523/x/y", UsbAddress{"x/y", 0, 0x1a86, 0x7523}, nullptr},    // the first "/" splits
        {"usb:1a86:7523#", std::nullopt, port},
        {"usb:1a86:7523#-1", std::nullopt, port},
        {"usb:1a86:7523#x", std::nullopt, port},
        {"usb:1a86:7523#18446744073709551616", std::nullopt, port},
        {"usb:1a86", std::nullopt, form},
        {"usb:1a86:75231", std::nullopt, hex},
        {"usb:1g86:7523", std::nullopt, hex},
        {"usb::7523", std::nullopt, hex},
        {"COM3", std::nullopt, form},
        {"", std::nullopt, form},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_usb_spec(c.text);
        if (c.want) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.want);
            EXPECT_TRUE(is_usb_address(c.text));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.kind(), IoKind::InvalidInput);
            // Messages start with the trimmed input: "usb:1a86" gives "usb:1a86: a USB device is
            // usb:VVVV:PPPP", and empty input gives a message that starts with the colon.
            EXPECT_EQ(r.error(), std::string(text::trim(c.text)) + ": " + c.error);
        }
    }
    EXPECT_FALSE(is_usb_address("/dev/ttyUSB0"));
    // A bare prefix is enough here, in any case and after a space, so a true answer does not mean
    // that the text will parse.
    EXPECT_TRUE(is_usb_address(" Usb:"));
}

TEST(UsbDevice, KindsAndDescription) {
    // The triples are interface class, subclass and protocol; by the USB class codes 0x0A is CDC
    // data, 0x02 CDC communication, 0x03 HID and 0xFF vendor-specific.
    const std::array<std::uint8_t, 3> cdc_data{0x0A, 0, 0}, cdc_comm{0x02, 0x02, 1}, hid{0x03, 0, 0},
        vendor{0xFF, 0, 0};
    struct Case {
        UsbDevice d;
        const char* describe;
    };
    auto with = [](UsbDevice d, std::string product, std::string manufacturer, bool permission) {
        d.product = std::move(product);
        d.manufacturer = std::move(manufacturer);
        d.permission = permission;
        return d;
    };
    // The product name wins over the manufacturer, which is shown when the product is empty: the
    // first row prints "USB Serial" and not "QinHeng", the second prints "FTDI". A device can be
    // of two kinds at once, as the last row shows.
    const Case cases[] = {
        {with(usb_dev(0x1a86, 0x7523, "a"), "USB Serial", "QinHeng", false),
         "USB 1a86:7523 USB Serial (CH34x) [not yet allowed]"},
        {with(usb_dev(0x0403, 0x6015, "b"), "", "FTDI", true), "USB 0403:6015 FTDI (FTDI serial)"},
        {with(usb_dev(0x067b, 0x2303, "c", {vendor}), "", "", true), "USB 067b:2303 (PL2303 serial)"},
        // Other ids of a known vendor fall through to the CDC rule.
        {with(usb_dev(0x067b, 0x2304, "d", {cdc_data}), "", "", true), "USB 067b:2304 (CDC-ACM serial)"},
        {with(usb_dev(0x2341, 0x0043, "e", {cdc_comm}), "", "", true), "USB 2341:0043 (CDC-ACM serial)"},
        {with(usb_dev(0x10c4, 0xea62, "f", {vendor}), "", "", true), "USB 10c4:ea62"},
        {with(usb_dev(0x10c4, 0xea7b, "g", {vendor}), "", "", true), "USB 10c4:ea7b (CP210x serial)"},
        {with(usb_dev(0x0d8c, 0x0012, "h", {hid}), "USB Audio Device", "", true),
         "USB 0d8c:0012 USB Audio Device (CM108 GPIO)"},
        // A CM108 id without a HID interface has no GPIO to offer.
        {with(usb_dev(0x0d8c, 0x0012, "i", {vendor}), "", "", true), "USB 0d8c:0012"},
        {with(usb_dev(0x0d8c, 0x013c, "j", {cdc_data, hid}), "", "", false),
         "USB 0d8c:013c (CDC-ACM serial, CM108 GPIO) [not yet allowed]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d.path);
        EXPECT_EQ(describe_usb_device(c.d), c.describe);
    }
}

TEST(UsbDevice, LookUp) {
    auto a = [](const char* t) { return parse_usb_spec(t).value(); };
    std::vector<UsbDevice> none;
    auto r = find_usb_device(a("usb:1a86:7523"), none);
    EXPECT_EQ(r.kind(), IoKind::NotFound);
    EXPECT_EQ(r.error(), "no USB device 1a86:7523 (no USB devices attached)");

    // Two devices share their ids and one of them has no serial number; the third has other ids
    // and no permission, which the list of attached devices must show.
    std::vector<UsbDevice> two{usb_dev(0x1a86, 0x7523, "p1", {}, "", "", true),
                               usb_dev(0x1a86, 0x7523, "p2", {}, "A1", "", true),
                               usb_dev(0x0403, 0x6001, "p3", {}, "", "", false)};
    r = find_usb_device(a("usb:1a86:7523"), two);
    // Ambiguity has a kind of its own, apart from NotFound, and the message offers the address of
    // each match.
    EXPECT_EQ(r.kind(), IoKind::Other);
    EXPECT_EQ(r.error(),
              "2 USB devices are 1a86:7523: name one by its serial number (usb:1a86:7523, usb:1a86:7523/A1)");
    EXPECT_EQ(find_usb_device(a("usb:1a86:7523/A1"), two)->path, "p2");
    r = find_usb_device(a("usb:1a86:7523/a1"), two);  // serials match byte for byte
    EXPECT_EQ(r.error(),
              "no USB device 1a86:7523 (attached: USB 1a86:7523 (CH34x); USB 1a86:7523 (CH34x); "
              "USB 0403:6001 (FTDI serial) [not yet allowed])");
}

TEST(UsbDescriptors, Parsing) {
    // A packet size of 512 is stored as 00 02, so this fails if the high byte is ignored; 8 for
    // endpoint 0 differs from the helper's default of 64.
    auto good = descriptor_bytes(0x0403, 0x6010, {{0, 0, 0xFF, 0, {bulk_in(0x81, 512), bulk_out(0x02)}}}, 8);
    auto d = parse_usb_descriptors(good);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->vid, 0x0403);
    EXPECT_EQ(d->pid, 0x6010);
    EXPECT_EQ(d->release, 0x0100);
    EXPECT_EQ(d->max_packet0, 8);
    ASSERT_EQ(d->interfaces.size(), 1u);
    EXPECT_EQ(d->interfaces[0].endpoints, (std::vector<UsbEndpoint>{{0x81, 2, 512}, {0x02, 2, 64}}));

    // An endpoint before any interface, a second configuration with its own
    // interface, and a descriptor running past the end are all left out.
    auto odd = descriptor_bytes(0x1a86, 0x7523, {{0, 0, 0xFF, 0, {bulk_in()}}});
    // 18 bytes of device descriptor and 9 of configuration put the insertion at offset 27, right
    // before the first interface.
    odd.insert(odd.begin() + 18 + 9, {7, 5, 0x85, 2, 64, 0, 0});
    // If the second configuration were read too, its interface 7 would make the count below 2.
    odd.insert(odd.end(), {9, 2, 0, 0, 1, 2, 0, 0x80, 50, 9, 4, 7, 0, 0, 0xFF, 0, 0, 0});
    d = parse_usb_descriptors(odd);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_EQ(d->interfaces.size(), 1u);
    EXPECT_EQ(d->interfaces[0].endpoints, (std::vector<UsbEndpoint>{{0x81, 2, 64}}));
    auto cut = good;
    // Four of the last endpoint's seven bytes remain. Its length byte still says 7, so it is left
    // out while the first endpoint is kept and the parse succeeds.
    cut.resize(cut.size() - 3);  // the last endpoint is cut short
    EXPECT_EQ(parse_usb_descriptors(cut)->interfaces[0].endpoints.size(), 1u);

    struct Bad {
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // Exactly 18 bytes make a complete device descriptor, so this gets past the first check and
    // fails on the missing configuration; 17 bytes do not.
    std::vector<std::uint8_t> only_device(good.begin(), good.begin() + 18);
    auto wrong_type = good;
    wrong_type[1] = 2;
    // All the bytes are present, but the length byte claims 17, which is too short for a device
    // descriptor.
    auto short_length = good;
    short_length[0] = 17;
    const Bad bad[] = {
        {{}, "USB descriptors: no device descriptor"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 17), "USB descriptors: no device descriptor"},
        {wrong_type, "USB descriptors: no device descriptor"},
        {short_length, "USB descriptors: no device descriptor"},
        {only_device, "USB descriptors: no configuration descriptor"},
    };
    for (const auto& b : bad) {
        auto r = parse_usb_descriptors(b.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.kind(), IoKind::InvalidData);
        EXPECT_EQ(r.error(), b.error);
    }
}

TEST(UsbAccess, ThisProgramReachesNoUsbDevice) {
    EXPECT_FALSE(has_usb_provider());
    EXPECT_TRUE(list_usb_devices().empty());
    // The second address has upper-case digits, a serial and a port, so the answer must not depend
    // on the form of a valid address.
    for (auto* text : {"usb:1a86:7523", "USB:0D8C:0012/x#1"}) {
        for (const auto& error : {open_usb_device(text).error(), open_usb_hid(text).error(),
                                  open_usb_serial_port(text, 115200, kFraming8N1).error()})
            EXPECT_EQ(error, "USB devices by usb:VVVV:PPPP are not reachable on this platform");
        EXPECT_EQ(open_usb_device(text).kind(), IoKind::Unsupported);
    }
    // A malformed address is reported as such, before the missing facility.
    EXPECT_EQ(open_usb_device("usb:1a86").kind(), IoKind::InvalidInput);
    EXPECT_EQ(usb_devices_json({}, 0).value(), R"({"generation":0,"devices":[]})");
}

TEST(UsbAccess, DeviceListAnswer) {
    // The JSON numbers are decimal, 0x0d8c being 3468 and 0x0012 being 18, while name and describe
    // keep the hex form.
    auto d = usb_dev(0x0d8c, 0x0012, "1-2", {{3, 0, 0}, {1, 1, 0}}, "X9", "USB Audio Device", false);
    d.manufacturer = "C-Media";
    // Compared as one string, so a change in the order of the keys fails too.
    EXPECT_EQ(usb_devices_json({usb_device_entry(d)}, 7).value(),
              R"({"generation":7,"devices":[{"vid":3468,"pid":18,"path":"1-2","product":"USB Audio Device",)"
              R"("manufacturer":"C-Media","serial":"X9","class":0,"interfaces":[[3,0,0],[1,1,0]],"permission":false,)"
              R"("name":"usb:0d8c:0012/X9","describe":"USB 0d8c:0012 USB Audio Device (CM108 GPIO) [not yet allowed]",)"
              R"("kinds":["CM108 GPIO"]}]})");
}

TEST(UsbHid, InterfaceChoiceAndOutputReport) {
    auto provider = std::make_shared<FakeUsbProvider>();
    // Interface 0 is audio, 3 is HID with two alternate settings, and 5 is HID. Counting from 0
    // over alternate 0 gives #0 as interface 3 and #1 as interface 5; if the second setting of 3
    // were counted, #2 would exist.
    auto h = provider->add(
        usb_dev(0x0d8c, 0x0012, "1-2", {{3, 0, 0}}, "", "Card", true),
        descriptor_bytes(
            0x0d8c, 0x0012,
            {{0, 0, 1, 1, {}}, {3, 0, 3, 0, {interrupt_in()}}, {3, 1, 3, 0, {}}, {5, 0, 3, 0, {interrupt_in(0x84)}}}));
    auto missing = open_usb_hid("usb:0d8c:0012#2", provider);
    EXPECT_EQ(missing.kind(), IoKind::NotFound);
    EXPECT_EQ(missing.error(), "USB 0d8c:0012 Card (CM108 GPIO): no HID interface 2");

    auto hid = open_usb_hid("usb:0d8c:0012#1", provider);  // the second of alternate 0
    ASSERT_TRUE(hid.ok()) << hid.error();
    EXPECT_EQ(hid->interface, 5);
    EXPECT_EQ(hid->name, "usb:0d8c:0012");
    // Both opens used this same handle, so the single event also shows that the failed one claimed
    // nothing.
    EXPECT_EQ(h->events(), std::vector<std::string>{"claim 5"});

    // The first byte is the report number. When it is 0 it is taken off, so four bytes go out with
    // value 0x0200.
    std::vector<std::uint8_t> report{0, 0, 4, 4, 0};
    ASSERT_TRUE(usb_hid_write_report(*hid, report).ok());
    // A report number other than 0 stays in the data and also goes into the low byte of the value,
    // giving 0x0202.
    std::vector<std::uint8_t> numbered{2, 9};
    ASSERT_TRUE(usb_hid_write_report(*hid, numbered).ok());
    // An empty report succeeds without a transfer, which is why two are expected below and not
    // three.
    ASSERT_TRUE(usb_hid_write_report(*hid, {}).ok());
    EXPECT_EQ(h->controls(),
              (std::vector<Xfer>{out(0x21, 0x09, 0x0200, 5, {0, 4, 4, 0}), out(0x21, 0x09, 0x0202, 5, {2, 9})}));

    h->fail_control = [](const Xfer&) { return IoError(IoKind::TimedOut, "timed out"); };
    auto r = usb_hid_write_report(*hid, report);
    EXPECT_EQ(r.kind(), IoKind::TimedOut);
    EXPECT_EQ(r.error(), "usb:0d8c:0012: HID report: timed out");
    h->fail_control = nullptr;

    // A transfer that takes less than the report is an error of its own.
    class Short : public FakeUsbHandle {
    public:
        using FakeUsbHandle::FakeUsbHandle;
        IoResult<size_t> control_out(UsbSetup, std::span<const std::uint8_t> d, std::chrono::nanoseconds) override {
            // Needs at least one byte; the report sent below has four left once its number is off,
            // so 3 is returned.
            return d.size() - 1;
        }
    };
    // Built by hand, without the provider, since the write needs just a name, a handle and an
    // interface number.
    UsbHidDevice shorted{"usb:0d8c:0012", std::make_shared<Short>(std::vector<std::uint8_t>{}), 5};
    r = usb_hid_write_report(shorted, report);
    EXPECT_EQ(r.kind(), IoKind::Other);
    EXPECT_EQ(r.error(), "usb:0d8c:0012: HID report: 3 of 4 bytes sent");
}

}  // namespace
}  // namespace corvane::audio
