// The product file reader on any text (a file a person or a package puts in /etc or their own
// configuration): refused with a message, or accepted as values that write back as a file that
// reads the same.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "platform/ProductConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::string text = in.RestAsText();
    ProductValues values = CurrentProductValues();
    std::string error;
    if (!ReadProductFile(text, &values, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const std::string* id : {&values.VendorId, &values.FirstModelProductId, &values.SecondModelProductId,
                                  &values.ThirdModelProductId})
        FUZZ_CHECK(id->size() == 4);
    ProductValues again;
    FUZZ_CHECK(ReadProductFile(WriteProductFile(values), &again, &error));
    FUZZ_CHECK(WriteProductFile(again) == WriteProductFile(values));
    return 0;
}
