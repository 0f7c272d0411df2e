// The capture-source interfaces: what the program asks of a camera.
//
// Shaped after the calls the device code makes on a camera filter, with the same arguments and
// results, so register access, format selection and the capture graph read step by step like the
// calls they stand in for:
//   IBaseFilter      the camera (source filter); its pins and, through QueryInterface, the
//                    interfaces below. Every interface is obtained per call and may be missing:
//                    QueryInterface answers E_NOINTERFACE for what a device does not offer.
//   IKsControl       the extension unit (KsProperty with a KSP_NODE and a data buffer).
//   IKsPropertySet   the vendor property sets (Set/Get with a set GUID, an id, instance data and
//                    property data).
//   IAMVideoControl  the still trigger (SetMode with VideoControlFlag_Trigger on the still pin).
//   IAMVideoProcAmp  brightness (Get with flags, Set with a value and a flag, GetRange).
//   IPin             one output pin of a category (capture, preview, still); its format through
//                    IAMStreamConfig (queried from the pin) and its stream (Run/Stop with a
//                    callback that receives each sample).
//
// Threads: every call is made on the user-interface thread except the sample callbacks, which a
// device runs on a streaming thread of its own, one per running pin. Implementations must serve
// register and property calls while their pins stream.
#pragma once

#include <functional>

#include "MediaTypes.h"
#include "WinTypes.h"

// Result codes of devices and property requests (Win32 errors as HRESULTs).
constexpr HRESULT HRESULT_ERROR_NOT_FOUND = static_cast<HRESULT>(0x80070490u);             // no such property id
constexpr HRESULT HRESULT_ERROR_SET_NOT_FOUND = static_cast<HRESULT>(0x80070492u);         // no such property set
constexpr HRESULT HRESULT_ERROR_DEVICE_NOT_CONNECTED = static_cast<HRESULT>(0x8007048Fu);  // the device is gone
constexpr HRESULT HRESULT_ERROR_GEN_FAILURE = static_cast<HRESULT>(0x8007001Fu);           // the device refused
constexpr HRESULT HRESULT_ERROR_BUSY = static_cast<HRESULT>(0x800700AAu);                 // another program has it
constexpr HRESULT VFW_E_NOT_RUNNING = static_cast<HRESULT>(0x80040226u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
// A still of the still pin's size cannot be taken: the camera describes that size as a still
// image only, and the system's driver passes on nothing but the sizes the camera streams.
constexpr HRESULT E_STILL_SIZE_NOT_STREAMED = static_cast<HRESULT>(0x80041001u);

// ---- Kernel-streaming property requests ----

struct KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
using KSPROPERTY = KSIDENTIFIER;
static_assert(sizeof(KSPROPERTY) == 24);

// A property request addressed to one node of the device's topology (the extension unit).
struct KSP_NODE {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
static_assert(sizeof(KSP_NODE) == 32);

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

// ---- Pins ----

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Pin categories (the published DirectShow values).
constexpr GUID PIN_CATEGORY_CAPTURE = {0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
constexpr GUID PIN_CATEGORY_PREVIEW = {0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
constexpr GUID PIN_CATEGORY_STILL = {0xFB6C428A, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// Receives one sample of a running pin: its start time in seconds, its bytes and their count.
// Runs on the pin's streaming thread; the bytes are valid only during the call. An empty sample
// (null, 0) tells of an end: a still pin's triggered still that failed, or a preview that the
// device stopped and that could not be restarted.
using SampleCallback = std::function<void(double sampleTime, BYTE* buffer, LONG length)>;

struct IPin : IUnknown {
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    // The pin's category (PIN_CATEGORY_CAPTURE, _PREVIEW or _STILL).
    virtual HRESULT QueryPinCategory(GUID* category) = 0;
    // The format the pin delivers now (the one set last, or the device's default); the caller
    // frees it with FreeMediaType.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mediaType) = 0;
    // Starts the stream: from now on every sample goes to the callback, on a streaming thread
    // the device owns. VFW_E_WRONG_STATE when the pin already runs.
    virtual HRESULT Run(SampleCallback callback) = 0;
    // Stops the stream and returns when no callback runs any more: a callback that is blocked
    // (for example waiting for the user-interface thread) delays the stop until it returns, so
    // a caller releases its own hand-overs before it stops a pin. Called from the pin's own
    // callback it only asks the stream to end and returns S_FALSE. S_OK also when not running.
    virtual HRESULT Stop() = 0;

protected:
    ~IPin() = default;
};

// ---- Stream configuration of a pin ----

struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* mediaType) = 0;
    // A copy of the current format, which the caller deletes with DeleteMediaType.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** mediaType) = 0;
    // The number of capabilities and the size of the structure GetStreamCaps fills.
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // Capability `index`: its media type (deleted by the caller with DeleteMediaType) and its
    // VIDEO_STREAM_CONFIG_CAPS, written into `streamCaps` (128 bytes). S_FALSE past the end.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* streamCaps) = 0;

protected:
    ~IAMStreamConfig() = default;
};

// ---- The source filter ----

struct IBaseFilter : IUnknown {
    virtual int GetPinCount() = 0;
    // Pin `index` with a reference the caller releases; VFW_E_NOT_FOUND past the end.
    virtual HRESULT GetPin(int index, IPin** pin) = 0;

protected:
    ~IBaseFilter() = default;
};

// ---- Register access ----

struct IKsControl : IUnknown {
    // `property` points at a KSPROPERTY or at the KSPROPERTY that begins a KSP_NODE;
    // `propertyLength` says which (24 or 32 bytes).
    virtual HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData, ULONG dataLength,
                               ULONG* bytesReturned) = 0;

protected:
    ~IKsControl() = default;
};

struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                        DWORD dataLength) = 0;
    virtual HRESULT Get(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                        DWORD dataLength, DWORD* bytesReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD* typeSupport) = 0;

protected:
    ~IKsPropertySet() = default;
};

// ---- Still trigger ----

constexpr LONG VideoControlFlag_FlipHorizontal = 0x1;
constexpr LONG VideoControlFlag_FlipVertical = 0x2;
constexpr LONG VideoControlFlag_ExternalTriggerEnable = 0x4;
constexpr LONG VideoControlFlag_Trigger = 0x8;

struct IAMVideoControl : IUnknown {
    virtual HRESULT GetCaps(IPin* pin, LONG* capsFlags) = 0;
    // VideoControlFlag_Trigger on the running still pin asks for one still picture; its
    // frames arrive later through the still pin's callback.
    virtual HRESULT SetMode(IPin* pin, LONG mode) = 0;
    virtual HRESULT GetMode(IPin* pin, LONG* mode) = 0;

protected:
    ~IAMVideoControl() = default;
};

// ---- Brightness ----

constexpr LONG VideoProcAmp_Brightness = 0;
constexpr LONG VideoProcAmp_Flags_Auto = 0x1;
constexpr LONG VideoProcAmp_Flags_Manual = 0x2;

struct IAMVideoProcAmp : IUnknown {
    virtual HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                             LONG* capsFlags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

protected:
    ~IAMVideoProcAmp() = default;
};

// ---- Still frames of a device that takes its stills from the video stream ----

// How many frames make one still picture, and how many to let pass first (a camera that switches
// to the still format may need a few frames to settle). A device that offers this takes `frames`
// frames per trigger and delivers them in order on the still pin; two for a picture made of two
// half frames. Frames: 1 to 8; skip: 0 to 30.
struct IStillCaptureSettings : IUnknown {
    virtual HRESULT SetStillFrames(LONG frames, LONG skip) = 0;
    virtual HRESULT GetStillFrames(LONG* frames, LONG* skip) = 0;

protected:
    ~IStillCaptureSettings() = default;
};

// Interface ids (the published values).
constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IAMStreamConfig = {0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr IID IID_IKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
constexpr IID IID_IAMVideoControl = {0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr IID IID_IAMVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// This program's own interface id.
constexpr IID IID_IStillCaptureSettings = {0x3F1C52B4, 0x6D0E, 0x4B7A, {0x8E, 0x41, 0x52, 0x9D, 0x07, 0xC3, 0x1A, 0x66}};

// The capture graph builder's lookups on a source filter.
//
// FindPin: the `index`-th output pin of `category` (with a reference), VFW_E_NOT_FOUND when
// there is none; E_POINTER for a null filter or out pointer.
HRESULT FindPin(IBaseFilter* filter, const GUID& category, int index, IPin** pin);
// FindInterface: with a category, the interface `riid` of that category's first output pin;
// PIN_CATEGORY_PREVIEW falls back to the capture pin when the device has none (the builder's
// tee); with a null category, the interface of the filter itself. E_NOINTERFACE when the pin
// or the interface is missing.
HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID riid, void** ppv);

// Walks the capabilities of a pin's IAMStreamConfig in order: `visit` gets each media type and
// its index (the media type is deleted after the call). False when the pin has no
// IAMStreamConfig; capabilities the pin does not give are passed over.
bool ForEachStreamCap(IPin* pin, const std::function<void(int index, const AM_MEDIA_TYPE& mt)>& visit);

// Typed QueryInterface: the interface `T` with its IID, or null (the reference is the caller's).
template <typename T>
T* QueryInterfaceAs(IUnknown* object, REFIID riid)
{
    void* p = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(riid, &p)))
        return nullptr;
    return static_cast<T*>(p);
}

// Releases an interface pointer and sets it to null.
template <typename T>
void SafeRelease(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}
