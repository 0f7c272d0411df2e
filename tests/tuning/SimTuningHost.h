// The tool windows' host over a simulated scanner, for the tests: register access through the
// program's own register routes (with the alternative map's commit address), a log of every
// register write, and the device mode the test chooses.
#pragma once

#include <utility>
#include <vector>

#include "device/ReadWriteASIC.h"
#include "platform/sim/SimScanner.h"
#include "tuning/TuningHost.h"

class SimTuningHost final : public ITuningHost {
public:
    explicit SimTuningHost(const SimOptions& options = {}) : Scanner(SimScanner::Create(options))
    {
        Alt = options.Model == SimModel::ThirdModel;
    }
    ~SimTuningHost() { Scanner->Release(); }
    SimTuningHost(const SimTuningHost&) = delete;
    SimTuningHost& operator=(const SimTuningHost&) = delete;

    BOOL ReadAsic(WORD address, BYTE* value) override
    {
        IBaseFilter* filter = Scanner;
        return ReadFromASIC(&filter, address, value);
    }
    BOOL WriteAsic(WORD address, BYTE value) override
    {
        if (Alt && address == 0x0A00)
            address = 0x08D4;
        Writes.emplace_back(address, value);
        IBaseFilter* filter = Scanner;
        return WriteToASIC(address, value, &filter);
    }
    IBaseFilter* CaptureSource() const override { return Scanner; }
    int TuningDeviceMode() const override { return Mode; }
    bool TuningAltRegisterMap() const override { return Alt; }

    // Applies a film or photo type on the device, as the main window's type commands do.
    void ApplyType(BYTE typeCode)
    {
        const WORD type = Alt ? 0x0898 : 0x09AE, apply = Alt ? 0x08C8 : 0x09AF;
        WriteAsic(type, typeCode);
        WriteAsic(apply, 1);
    }

    SimScanner* Scanner;
    bool Alt = false;
    int Mode = 0;
    std::vector<std::pair<WORD, BYTE>> Writes;
};
