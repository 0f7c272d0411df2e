// The callback interface of a sample grabber: what a capture branch calls for every frame.
//
// The capture side calls BufferCB on the branch's streaming thread with the frame's bytes,
// which are valid only during the call. SampleCB is the sample-object variant, which the
// program's callbacks do not implement.
#pragma once

#include "WinTypes.h"

struct IMediaSample;  // not used by this program; only named by SampleCB

struct ISampleGrabberCB : IUnknown {
    virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG bufferLength) = 0;

protected:
    ~ISampleGrabberCB() = default;
};

// {0579154A-2B53-4994-B0D0-E773148EFF85}
constexpr IID IID_ISampleGrabberCB = {0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
