// What the tool windows need of the main window: one-byte register access, the camera's source
// filter and the device's mode. The main window implements it; the tool windows never see more
// of it. User-interface thread.
#pragma once

#include "platform/CaptureSource.h"
#include "platform/WinTypes.h"

class ITuningHost {
public:
    // One register byte at a 16-bit address; FALSE when the device did not answer. On the
    // alternative register map a write to 0x0A00 (the colour matrix's commit) goes to 0x08D4.
    virtual BOOL ReadAsic(WORD address, BYTE* value) = 0;
    virtual BOOL WriteAsic(WORD address, BYTE value) = 0;
    // The camera's source filter, or null without a camera. Not referenced for the caller.
    virtual IBaseFilter* CaptureSource() const = 0;
    // 0, 1, 2: the scanner's still mode; 3: another camera or an unknown mode.
    virtual int TuningDeviceMode() const = 0;
    // True for the model with the alternative register map.
    virtual bool TuningAltRegisterMap() const = 0;

protected:
    ~ITuningHost() = default;
};
