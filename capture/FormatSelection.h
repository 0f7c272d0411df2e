// Format selection of the camera's capture and still pins.
//
// The choice works on text: every capability of a pin becomes a subtype name and a frame-size
// text ("%d x %d" of its minimum output size); a name and a size are picked by fixed rules and
// the capability's own media type with both is set on the pin. The capture graph calls the two
// pin rules while it builds its branches; everything here runs on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/MediaTypes.h"

// An ordered list of texts without duplicates, in the order the capabilities are enumerated.
using StringList = std::vector<std::wstring>;

constexpr size_t SubtypeNameBufferLength = 260;

// Writes the short name of a media subtype ("YUY2", "MJPG", "RGB24", ... or "Unknown") into a
// caller buffer of SubtypeNameBufferLength wide characters.
void SubtypeName(const GUID& subtype, wchar_t* buffer);

// Appends the subtype name of every capability of the pin of `category` that is not yet in
// `list`. TRUE when every capability was enumerated.
BOOL ListSubtypes(const GUID& category, IBaseFilter* source, StringList& list);

// Appends the size text of every capability whose subtype name equals `subtypeName` exactly.
// TRUE when every capability was enumerated.
BOOL ListFrameSizes(const GUID& category, IBaseFilter* source, const std::wstring& subtypeName, StringList& list);

enum class PickMode { Wider, Narrower };

// One entry of a size list: against the first entry's width, the last entry that is wider
// (Wider) or narrower (Narrower), else the first entry. Empty for an empty list.
std::wstring PickFrameSize(const StringList& list, PickMode mode);

// Width and height of a size text, as the wide-string-to-integer conversion reads the parts
// before and after the first "x".
void ParseFrameSize(const std::wstring& text, int* width, int* height);

// The media type of the first capability with that subtype name and that VIDEOINFOHEADER frame
// size; the caller deletes it with DeleteMediaType. A UYVY match gets its frame and sample size
// from the capability's minimum output size. FALSE and no media type when none matches.
BOOL FindMediaType(const GUID& category, IBaseFilter* source, const std::wstring& subtypeName, int width,
                   int height, AM_MEDIA_TYPE** mediaType);

// The capture pin's rule: the first subtype; 640 x 480 when offered, else the narrower pick.
// TRUE when SetFormat succeeded; failures are traced and leave the pin's format alone.
BOOL SelectCaptureFormat(IBaseFilter* source);

// The still pin's rule: "yuy2" (any case) when offered, else the first subtype; the wider pick.
// TRUE when SetFormat succeeded; the still branch is connected only then.
BOOL SelectStillFormat(IBaseFilter* source);
