// The udev rule covers exactly the devices the tool probes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "device/SupportedDevices.h"

TEST(UdevRule, TagsTheHidrawNodesOfEverySupportedDevice) {
    // Named by CTest: a source path compiled in would differ in every clone.
    const char* path = std::getenv("KQ308_UDEV_RULE");
    ASSERT_TRUE(path) << "KQ308_UDEV_RULE is not set";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    const std::regex rule(R"re(SUBSYSTEM=="hidraw", KERNELS=="\*:([0-9A-F]{4}):([0-9A-F]{4})\.\*", TAG\+="uaccess")re");
    std::set<std::string> tagged;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, rule)) << line;
        tagged.insert(m[1].str() + ":" + m[2].str());
    }
    std::set<std::string> supported;
    for (const auto& device : kq308::SupportedDevices()) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04X:%04X", device.vendorId, device.productId);
        supported.insert(ids);
    }
    EXPECT_EQ(tagged, supported);
}
