// The udev rule the project ships is the one the program would write for its built-in ids.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ProductConfig.h"
#include "platform/usb/UdevRule.h"
#include "platform/usb/UsbDeviceProvider.h"

TEST(UdevRule, TheShippedRuleTagsTheBuiltInScanners)
{
    const ProductValues saved = CurrentProductValues();
    std::ifstream in(std::string(VISTREL_SOURCE_DIR) + "/resources/70-vistrel-scanner.rules");
    const std::string shipped{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(shipped, UdevRuleText(ScannerUsbIds()));
    for (const char* product : {"0b21", "0b23", "0b28"})
        EXPECT_NE(shipped.find(std::string("ATTR{idVendor}==\"3a7c\", ATTR{idProduct}==\"") + product +
                               "\", TAG+=\"uaccess\""),
                  std::string::npos)
            << product;

    // A product file's ids give their own lines; the same id twice gives one.
    ProductValues values = saved;
    values.VendorId = "1D6B";
    values.FirstModelProductId = "0102";
    values.SecondModelProductId = "0102";
    ApplyProductValues(values);
    const std::string rule = UdevRuleText(ScannerUsbIds());
    ApplyProductValues(saved);
    EXPECT_NE(rule.find("ATTR{idVendor}==\"1d6b\", ATTR{idProduct}==\"0102\""), std::string::npos);
    EXPECT_EQ(rule.find("0102"), rule.rfind("0102"));
}
