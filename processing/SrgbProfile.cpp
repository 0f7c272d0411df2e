/*
 * Builds the profile through Little CMS on the first call and hands every caller a reference to
 * that one copy.
 */
#include "SrgbProfile.h"

#include <lcms2.h>

namespace {

std::vector<BYTE> MakeProfile()
{
    std::vector<BYTE> bytes;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr)
        return bytes;
    // Version 2: what older viewers and print dialogs read as well as current ones.
    cmsSetProfileVersion(profile, 2.1);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the buffer
    // sized from it.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
        else
            bytes.resize(size);
    }
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace

const std::vector<BYTE>& SrgbIccProfile()
{
    static const std::vector<BYTE> profile = MakeProfile();
    return profile;
}
