// The type selection on a camera's registers, without a window: the holder check, the type and
// apply writes of both register maps, the holder poll's choices and the device mode.
#include <gtest/gtest.h>

#include "device/ScanModeControl.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "tests/support/FakeRegisterFilter.h"

namespace {

// Test rig that joins a fake scanner, the register access and the control under test. The
// process-wide scan state is reset first, because the tests read globals such as CropActive and
// HolderState that an earlier case may have changed. The control is built on the access object, so
// it must stay declared after it. The destructor detaches the scanner while all members still
// exist.
struct Registers {
    explicit Registers(bool alt, bool holderInserted)
    {
        ResetScanModeState();
        scanner.SetHolder(holderInserted);
        access.SetSource(&scanner, alt);
        control.SetRawSettings(&raw);
    }
    ~Registers() { access.SetSource(nullptr, false); }
    FakeScanner scanner;
    CSourceRegisters access;
    CScanModeControl control{access};
    RawUtil raw;
};

TEST(ScanModeControl, TypesAreWrittenOnTheModelsMapWhenTheHolderAgrees)
{
    struct Case {
        bool Alt;
        bool Holder;
        int Type;
        HRESULT Result;
        WORD TypeRegister, ApplyRegister;
    };
    // Two pairs agree with the holder, one on each register map, and two contradict it, one in
    // each direction. The zero registers of the refused cases are never compared.
    for (const Case& c : {Case{false, true, IDC_BW, S_OK, 0x09AE, 0x09AF},
                          Case{true, false, IDC_BUSINESS_CARD, S_OK, 0x0898, 0x08C8},
                          Case{false, false, IDC_NEGATIVE, E_HOLDER_NOT_INSERTED, 0, 0},
                          Case{true, true, IDC_PHOTO, E_HOLDER_INSERTED, 0, 0}}) {
        SCOPED_TRACE(c.Type);
        Registers r(c.Alt, c.Holder);
        EXPECT_EQ(r.control.ChooseType(c.Type), c.Result);
        if (FAILED(c.Result)) {
            EXPECT_TRUE(r.scanner.Writes.empty());
            EXPECT_EQ(r.control.CurrentType(), 0);
            EXPECT_EQ(CropActive, 0);
            continue;
        }
        const ScanType* type = FindScanType(c.Type);
        ASSERT_EQ(r.scanner.Writes.size(), 2u);
        // Order matters here: the type code goes out first, then a 1 to the apply register.
        EXPECT_EQ(r.scanner.Writes[0], (std::pair<WORD, BYTE>{c.TypeRegister, type->TypeCode}));
        EXPECT_EQ(r.scanner.Writes[1], (std::pair<WORD, BYTE>{c.ApplyRegister, 1}));
        EXPECT_EQ(r.control.CurrentType(), c.Type);
        EXPECT_EQ(CropKind, type->Crop);
        EXPECT_EQ(r.raw.Monochrome, type->Monochrome);
        EXPECT_EQ(r.raw.ReverseGamma, type->ReverseGamma);
    }
}

TEST(ScanModeControl, AnUnreadableHolderLeavesTheChoiceToTheUserAndARefusedApplyIsTold)
{
    Registers r(false, false);
    // With reads refused the holder cannot contradict the slide type, so the choice gets as far as
    // the writes, and their refusal gives the error.
    r.scanner.RefuseReads = true;
    r.scanner.RefuseWrites = true;
    EXPECT_EQ(r.control.ChooseType(IDC_SLIDE), E_TYPE_NOT_APPLIED);
    EXPECT_EQ(r.control.CurrentType(), IDC_SLIDE);  // taken all the same
    EXPECT_EQ(r.control.RememberedFilmType, IDC_SLIDE);
    EXPECT_EQ(r.control.PollHolder(), 0);           // an unreadable tick is skipped
}

TEST(ScanModeControl, ThePollChoosesTheTypeChosenLastWhenTheHolderChanges)
{
    Registers r(false, true);
    r.control.RememberedFilmType = IDC_BW;
    // After the reset the first poll already counts as a change. The second sees the same holder
    // and returns 0.
    EXPECT_EQ(r.control.PollHolder(), IDC_BW);
    EXPECT_EQ(HolderState, HolderInserted);
    EXPECT_EQ(r.control.PollHolder(), 0);
    r.scanner.SetHolder(false);
    EXPECT_EQ(r.control.PollHolder(), IDC_PHOTO);
    EXPECT_EQ(HolderState, HolderRemoved);
}

TEST(ScanModeControl, TheModeComesFromTheModelsModeRegister)
{
    Registers standard(false, true);
    standard.scanner.Registers[0x09C5] = 2;
    EXPECT_EQ(standard.control.DeriveDeviceMode(ScannerModelFirst), DeviceModeDecoded);
    // Checked before the second rig is built, whose constructor resets the shared state again.
    EXPECT_EQ(::DeviceMode.load(), DeviceModeDecoded);
    Registers alt(true, true);
    alt.scanner.Registers[0x0902] = 0;
    EXPECT_EQ(alt.control.DeriveDeviceMode(ScannerModelThird), DeviceModeRawPair);
    // A mode that cannot be read gives none, not the raw pair read just before.
    alt.scanner.RefuseReads = true;
    EXPECT_EQ(alt.control.DeriveDeviceMode(ScannerModelThird), DeviceModeNone);
    EXPECT_EQ(alt.control.DeriveDeviceMode(ScannerModelOther), DeviceModeNone);
    // The alternative map commits its colour matrix at its own register.
    EXPECT_TRUE(alt.access.WriteAsic(0x0A00, 1));
    EXPECT_EQ(alt.scanner.Writes.back(), (std::pair<WORD, BYTE>{0x08D4, 1}));
}

}  // namespace
