/*
 * Walks a flat run of USB descriptors once, front to back, and collects the video-class facts in
 * one UvcDescriptorInfo. Class-specific descriptors don't name their interface or format, so the
 * walk remembers the last interface and format it passed and applies them to what follows. Order
 * in the data therefore matters. FindExtensionUnits then searches the result by GUID.
 */
#include "UvcDescriptors.h"

#include <cstring>

namespace {

constexpr BYTE kInterface = 0x04;
constexpr BYTE kClassSpecificInterface = 0x24;
constexpr BYTE kVideoClass = 0x0E;
constexpr BYTE kVideoControl = 0x01;
constexpr BYTE kVideoStreaming = 0x02;

constexpr BYTE kVcExtensionUnit = 0x06;
constexpr BYTE kVsInputHeader = 0x01;
constexpr BYTE kVsStillImageFrame = 0x03;
constexpr BYTE kVsFormatUncompressed = 0x04;
constexpr BYTE kVsFormatMjpeg = 0x06;
constexpr BYTE kVsFormatFrameBased = 0x10;

// USB fields are little-endian: bytes 80 02 (hex) give 0x0280, which is 640.
int Word(const BYTE* p) { return p[0] | (p[1] << 8); }

}  // namespace

UvcDescriptorInfo ParseUvcDescriptors(const BYTE* data, std::size_t size)
{
    UvcDescriptorInfo info;
    int interfaceNumber = -1;
    BYTE subclass = 0;
    bool video = false;
    DWORD formatFourCC = 0;
    std::size_t at = 0;
    while (data != nullptr && at + 2 <= size) {
        const BYTE* d = data + at;
        const std::size_t length = d[0];
        // A length below 2 cannot cover the length and type bytes, and a length of 0 would keep
        // the walk in place forever.
        if (length < 2 || at + length > size)
            break;
        at += length;
        if (d[1] == kInterface && length >= 9) {
            interfaceNumber = d[2];
            video = d[5] == kVideoClass;
            subclass = d[6];
            info.VideoInterface |= video && subclass == kVideoControl;
            continue;
        }
        // Other interface classes, audio for one, use type 0x24 too, so the descriptor counts only
        // while the last interface seen is a video one.
        if (d[1] != kClassSpecificInterface || !video || length < 3)
            continue;
        const BYTE kind = d[2];
        if (subclass == kVideoControl && kind == kVcExtensionUnit && length >= 24) {
            UvcExtensionUnit unit;
            unit.InterfaceNumber = interfaceNumber;
            unit.UnitId = d[3];
            std::memcpy(&unit.Guid, d + 4, sizeof(GUID));
            unit.NumControls = d[20];
            const std::size_t pins = d[21];
            // The pin list has variable length and shifts what follows: with 2 pins the control
            // size is at d[24] and the bitmap starts at d[25]. If either would run past the
            // descriptor, the unit is still kept, with Controls empty.
            if (22 + pins < length) {
                const std::size_t controlSize = d[22 + pins];
                if (23 + pins + controlSize <= length)
                    unit.Controls.assign(d + 23 + pins, d + 23 + pins + controlSize);
            }
            info.ExtensionUnits.push_back(std::move(unit));
        } else if (subclass == kVideoStreaming && kind == kVsInputHeader && length >= 13) {
            // With several input headers the highest method wins.
            if (d[9] > info.StillCaptureMethod)
                info.StillCaptureMethod = d[9];
        } else if (subclass == kVideoStreaming && (kind == kVsFormatUncompressed || kind == kVsFormatFrameBased) &&
                   length >= 21) {
            std::memcpy(&formatFourCC, d + 5, sizeof(formatFourCC));  // the GUID's first four bytes
        } else if (subclass == kVideoStreaming && kind == kVsFormatMjpeg) {
            formatFourCC = MakeFourCC('M', 'J', 'P', 'G');
        } else if (subclass == kVideoStreaming && kind == kVsStillImageFrame && length >= 5) {
            const std::size_t count = d[4];
            // Both the declared count and the real length bound the loop: a count of 2 in an
            // 11-byte descriptor gives one size, since the second would need 13 bytes.
            for (std::size_t i = 0; i < count && 5 + 4 * i + 4 <= length; ++i)
                info.StillSizes.push_back({formatFourCC, Word(d + 5 + 4 * i), Word(d + 7 + 4 * i)});
        }
    }
    return info;
}

std::vector<const UvcExtensionUnit*> FindExtensionUnits(const UvcDescriptorInfo& info, const GUID& guid)
{
    // The pointers refer into info.ExtensionUnits, so they hold only while info lives and that
    // vector is unchanged.
    std::vector<const UvcExtensionUnit*> units;
    for (const UvcExtensionUnit& unit : info.ExtensionUnits)
        if (unit.Guid == guid)
            units.push_back(&unit);
    return units;
}
