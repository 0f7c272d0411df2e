// CPicConver: re-encoding of pictures held in memory, and the lookup of an encoder by MIME type.
//
// The still intake and the live-frame callback convert the camera's JPEG frames to BMP with it;
// saving looks up the JPEG encoder. Instances hold nothing and are interchangeable: create one
// on the stack where it is needed.
//
// Threads: any thread, concurrently (the streaming threads and the user-interface thread).
#pragma once

#include <string>

#include "platform/MemFile.h"
#include "platform/WinTypes.h"

// TRUE and the encoder's CLSID when an encoder has exactly this MIME type (case-sensitive, the
// whole string); FALSE with *clsid untouched otherwise. The encoders are walked in the order
// "image/bmp", "image/jpeg", "image/tiff", "image/png".
BOOL GetImageCLSID(const wchar_t* format, CLSID* clsid);
BOOL GetImageCLSID(const char* format, CLSID* clsid);

class CPicConver {
public:
    CPicConver() = default;
    virtual ~CPicConver() = default;

    // Reads the whole input from its start, decodes whatever picture format it holds, encodes
    // the picture with the encoder of MIME type "image/" + format and writes the result into the
    // output from its start (overwriting; the output is not truncated first). FALSE only when
    // memory ran out or the output did not take the bytes. TRUE, with nothing written, when the
    // input is no picture the codecs read or there is no such encoder: callers judge success by
    // the output's length. The input's position is left at its end.
    BOOL Convert(CMemFile* input, CMemFile* output, const std::string& format);
};
