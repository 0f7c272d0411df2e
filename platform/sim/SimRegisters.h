// The simulated scanner's register file: 64 KiB of 8-bit registers with the behaviour of the
// device's camera chip behind them.
//
//   mode register (0x09C5, or 0x0902 on the alternative map)  the still mode; read-only
//   0x1005 bit 0                                              0 = film holder inserted
//   type register, then 1 to the type-apply register          loads the processing registers
//                                                             and the colour matrix of that type
//   colour-matrix registers, then 1 to the commit register    the matrix becomes active
//
// Threads: called from the user-interface thread (register requests) and from the streaming
// threads (the preview reads the processing state); one lock guards the file.
#pragma once

#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "SimFrames.h"
#include "platform/ScannerRegisters.h"

// The register addresses of one register map (the scanner's own, platform/ScannerRegisters.h).
using SimRegisterMap = ScannerRegisterMap;
const SimRegisterMap& StandardRegisterMap();
const SimRegisterMap& AlternativeRegisterMap();

// The register values the device holds after type `typeCode` (0 Negative, 1 Slide, 2 B&W,
// 3 Photo) was applied: the processing registers read by the program's settings load, and the
// colour matrix in the map's own encoding. Empty for an unknown code.
std::vector<std::pair<WORD, BYTE>> TypeRegisterValues(int typeCode, const SimRegisterMap& map);

// The matrix that type `typeCode` loads (rows Y, U, V; columns R, G, B; 1/64).
std::array<int, 9> TypeColourMatrix(int typeCode);

class SimRegisterFile {
public:
    SimRegisterFile(const SimRegisterMap& map, BYTE modeValue, int initialType, bool holderInserted);

    BYTE Read(WORD address) const;
    void Write(WORD address, BYTE value);

    void SetHolderInserted(bool inserted);
    bool HolderInserted() const;

    // The image processor as the registers set it now, with the committed colour matrix.
    SimIsp Isp() const;
    // Changes whenever a write may have changed what Isp() gives.
    unsigned Version() const;

private:
    void ApplyType(int typeCode);  // lock held
    void Commit();                 // lock held

    const SimRegisterMap& map;
    mutable std::mutex lock;
    std::array<BYTE, 65536> registers{};  // guarded by lock
    std::array<int, 9> activeMatrix{};    // guarded by lock
    bool holderInserted;                  // guarded by lock
    unsigned version = 0;                 // guarded by lock
};
