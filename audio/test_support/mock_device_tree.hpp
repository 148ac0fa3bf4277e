// A made-up udev device tree for tests: umockdev's test bed, which its
// preload library (LD_PRELOAD) shows to libudev in place of the machine's own
// devices, so a test never lists or opens a real one.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::audio::testing {

class MockDeviceTree : public ::testing::Test {
protected:
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        ASSERT_TRUE(preload && std::string(preload).find("umockdev-preload") != std::string::npos)
            << "run with umockdev's preload, or the machine's own devices would be listed";
        tb_ = umockdev_testbed_new();
    }
    void TearDown() override {
        if (tb_) g_object_unref(tb_);
    }
    // Adds a device and answers its sysfs path; the attributes and properties
    // are name, value pairs.
    std::string add(const char* subsystem, const std::string& name, const std::string& parent,
                    std::vector<const char*> attrs, std::vector<const char*> props) {
        attrs.push_back(nullptr);
        props.push_back(nullptr);
        gchar* path =
            umockdev_testbed_add_devicev(tb_, subsystem, name.c_str(), parent.empty() ? nullptr : parent.c_str(),
                                         const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
        std::string out = path ? path : "";
        g_free(path);
        return out;
    }
    UMockdevTestbed* tb_ = nullptr;
};

}  // namespace corvane::audio::testing
