// The camera profile reader on any text (a profile comes with a bug report). Whatever it
// accepts names only paths inside the fake driver's tree, writes back as a profile that reads the
// same, and gives descriptors the backend's parser takes.
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/v4l2/UvcDescriptors.h"
#include "platform/v4l2/fake/FakeUvcProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::string text = in.RestAsText();
    FakeUvcProfile profile;
    std::string error;
    if (!ReadProfile(text, &profile, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(HasSafePathParts(profile));
    FakeUvcProfile again;
    FUZZ_CHECK(ReadProfile(WriteProfile(profile), &again, &error));
    FUZZ_CHECK(WriteProfile(again) == WriteProfile(profile));
    const std::vector<BYTE> descriptors = ProfileDescriptors(profile);
    const UvcDescriptorInfo info = ParseUvcDescriptors(descriptors.data(), descriptors.size());
    FUZZ_CHECK(info.VideoInterface);
    return 0;
}
