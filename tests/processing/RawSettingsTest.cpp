/*
 * Checks how the settings record is filled and how the chain gets its own copy of it. Values come
 * from construction, from ApplyDefaultSettings for a mode, or from LoadSettingsFromDevice, which
 * pulls single bytes through a reader callback. FakeRegisters plays the device here and logs the
 * order of the reads. Curve bytes pass through CurvePoint with the exponent held in the object,
 * and matrix bytes are joined into signed ten-bit numbers. The last two tests cover sharing:
 * TakeSettings copies the record into Active under SettingsLock, and a load must become visible as
 * a whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "processing/RawUtil.h"

namespace {

const BYTE Mode0Base[24] = {0,   5,   16,  42,  60,  78,  104, 125, 142, 154, 164, 174,
                            181, 189, 197, 203, 206, 210, 217, 225, 231, 239, 246, 255};
const BYTE YBase[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 255};

TEST(RawSettings, ConstructionValues)
{
    RawUtil u;
    EXPECT_EQ(u.RgbGammaValue, 1.0);
    EXPECT_EQ(u.YGammaValue, 1.0);
    EXPECT_EQ(u.Saturation, 1.0);
    EXPECT_EQ(u.UseStandardYuvMatrix, 1);
    EXPECT_EQ(u.RGain, 0);
    EXPECT_EQ(u.YUVProcEnable, 0);
    EXPECT_EQ(u.RawData, nullptr);
    for (int v : u.OutputColorMatrix)
        EXPECT_EQ(v, 0);
    for (BYTE v : u.RGBGammaCurve)
        EXPECT_EQ(v, 0);
}

TEST(RawSettings, DefaultsForMode0KeepTheBaseCurvesExactly)
{
    RawUtil u;
    u.ApplyDefaultSettings(0);
    EXPECT_TRUE(std::equal(std::begin(Mode0Base), std::end(Mode0Base), u.RGBGammaCurve));
    EXPECT_TRUE(std::equal(std::begin(YBase), std::end(YBase), u.YGammaCurve));
    EXPECT_EQ(u.RGain, 128);
    EXPECT_EQ(u.BGain, 128);
    EXPECT_EQ(u.ROffset, 64);
    EXPECT_EQ(u.Contrast, 32);
    EXPECT_EQ(u.ContrastPivot, 160);
    EXPECT_EQ(u.YEdgeThd, 6);
    EXPECT_EQ(u.UVGainEn, 1);
    EXPECT_EQ(u.UVGain1, 64);  // the identity UV gain matrix
    EXPECT_EQ(u.UVGain2, 0);
    EXPECT_EQ(u.UVGain3, 0);
    EXPECT_EQ(u.UVGain4, 64);
    EXPECT_EQ(u.UseStandardYuvMatrix, 0);
    EXPECT_EQ(u.YUVProcEnable, 1);
    EXPECT_EQ(u.Monochrome, 0);
    const int out[9] = {22, 39, 9, -20, -40, 52, 74, -67, 3};
    const int in[9] = {19, 38, 7, -11, -21, 32, 32, -27, -5};
    EXPECT_TRUE(std::equal(std::begin(out), std::end(out), u.OutputColorMatrix));
    EXPECT_TRUE(std::equal(std::begin(in), std::end(in), u.InputColorMatrix));
}

TEST(RawSettings, DefaultsForAnotherCameraLeaveGainsAndRgbCurveAtZero)
{
    RawUtil u;
    // The value differs from the 1.0 of construction, so a reset by the defaults would show.
    u.RgbGammaValue = 2.0;  // kept outside the raw modes
    u.ApplyDefaultSettings(3);
    EXPECT_EQ(u.RGain, 0);
    EXPECT_EQ(u.GGain, 0);
    EXPECT_EQ(u.BGain, 0);
    EXPECT_EQ(u.RgbGammaValue, 2.0);
    for (BYTE v : u.RGBGammaCurve)
        EXPECT_EQ(v, 0);
}

TEST(RawSettings, DefaultsForMode1UseItsOwnCurve)
{
    RawUtil u;
    u.ApplyDefaultSettings(1);
    // Both probes tell the curves apart: mode 0 holds 5 and 174 at these points.
    EXPECT_EQ(u.RGBGammaCurve[1], 12);
    EXPECT_EQ(u.RGBGammaCurve[11], 189);
}

TEST(RawSettings, CurvePointAppliesTheExponentAndTruncates)
{
    EXPECT_EQ(CurvePoint(128, 2.0), 64);  // 255 * (128/255)^2 = 64.25
    EXPECT_EQ(CurvePoint(255, 0.45), 255);
    // The result is truncated, so a product even slightly below 100 would come out as 99.
    EXPECT_EQ(CurvePoint(100, 1.0), 100);
    EXPECT_EQ(CurvePoint(0, -1.0), 255);  // an infinite power still converts defined
    // (10 / 255) to the power -1 is 25.5, and 255 times that is far beyond a byte, so it is held
    // at 255.
    EXPECT_EQ(CurvePoint(10, -1.0), 255);
}

// A register file for LoadSettingsFromDevice; unlisted registers read as `fallback`, and
// registers in `failing` cannot be read at all.
struct FakeRegisters {
    std::map<int, BYTE> values;
    std::set<int> failing;
    std::vector<int> order;
    // The returned callback keeps a pointer to this object, which must stay in place and outlive
    // the load.
    RegisterReader Reader()
    {
        return [this](WORD address, BYTE* v) {
            // Logged before the failure check, so a read that fails still counts in the order.
            order.push_back(address);
            if (failing.count(address))
                return FALSE;
            auto it = values.find(address);
            *v = it == values.end() ? 0x5A : it->second;
            return TRUE;
        };
    }
};

struct SingleCase {
    int address;
    BYTE value;
    // Exactly one of the two member pointers is set in each row; the other is null and must not be
    // followed.
    int RawProcessSettings::*field;  // int fields
    BYTE RawProcessSettings::*byteField;
    int expected;
};

TEST(RawSettings, LoadDecodesEverySingleRegister)
{
    const SingleCase cases[] = {
        {0x11B7, 0x03, &RawProcessSettings::RgbGammaEnable, nullptr, 1},
        {0x1109, 0x01, &RawProcessSettings::YGammaEnable, nullptr, 0},  // only bit 1 counts
        {0x1109, 0x03, &RawProcessSettings::YGammaEnable, nullptr, 2},
        {0x1191, 11, &RawProcessSettings::BGain, nullptr, 11},
        {0x1192, 12, &RawProcessSettings::GGain, nullptr, 12},
        {0x1194, 14, &RawProcessSettings::RGain, nullptr, 14},
        {0x118D, 21, &RawProcessSettings::BOffset, nullptr, 21},
        {0x118E, 22, &RawProcessSettings::GOffset, nullptr, 22},
        {0x1190, 24, &RawProcessSettings::ROffset, nullptr, 24},
        {0x110A, 31, nullptr, &RawProcessSettings::UVGain1, 31},
        {0x110B, 32, nullptr, &RawProcessSettings::UVGain2, 32},
        {0x110C, 33, nullptr, &RawProcessSettings::UVGain3, 33},
        {0x110D, 34, nullptr, &RawProcessSettings::UVGain4, 34},
        {0x0928, 200, &RawProcessSettings::YEdgeGain, nullptr, 200},
        {0x1133, 9, nullptr, &RawProcessSettings::YEdgeThd, 9},
        {0x1139, 41, nullptr, &RawProcessSettings::YEdgeHB, 41},
        {0x113A, 42, nullptr, &RawProcessSettings::YEdgeLB, 42},
        {0x11D2, 51, nullptr, &RawProcessSettings::YHB, 51},
        {0x11D4, 52, nullptr, &RawProcessSettings::YLB, 52},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << c.address);
        RawUtil u;
        FakeRegisters regs;
        // Every other register reads 0x5A, which is 90 and matches no expected value here. It also
        // has bit 1 set, so the YGammaEnable row expecting 0 fails if another register is decoded.
        regs.values[c.address] = c.value;
        u.LoadSettingsFromDevice(regs.Reader());
        const int got = c.field ? u.*c.field : u.*c.byteField;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(RawSettings, LoadReadsInOrderAndAFailedReadYieldsZero)
{
    RawUtil u;
    // Starts non-zero so that the 0 after the failed read shows the old value was replaced, not
    // kept.
    u.RGain = 99;
    u.Contrast = 77;  // not touched by the load
    FakeRegisters regs;
    regs.failing = {0x11B7, 0x1194, 0x11B8};
    u.RgbGammaEnable = 1;
    u.LoadSettingsFromDevice(regs.Reader());
    EXPECT_EQ(u.RgbGammaEnable, 0);
    EXPECT_EQ(u.RGain, 0);
    EXPECT_EQ(u.RGBGammaCurve[0], 0);
    EXPECT_EQ(u.RGBGammaCurve[1], 0x5A);
    EXPECT_EQ(u.Contrast, 77);

    // 18 single registers, 24 RGB curve points, 18 Y curve points and 11 matrix bytes make 71
    // reads. The exact count also shows that the three failed reads are not retried.
    ASSERT_EQ(regs.order.size(), 18u + 24 + 18 + 11);
    EXPECT_EQ(regs.order[0], 0x11B7);
    EXPECT_EQ(regs.order[17], 0x11D4);
    EXPECT_EQ(regs.order[18], 0x11B8);
    EXPECT_EQ(regs.order[41], 0x11CF);
    EXPECT_EQ(regs.order[42], 0x110E);
    EXPECT_EQ(regs.order[59], 0x111F);
    EXPECT_EQ(regs.order[60], 0x11D5);
    EXPECT_EQ(regs.order[70], 0x11DF);
}

TEST(RawSettings, LoadAppliesTheHeldExponentsToTheCurves)
{
    RawUtil u;
    // The exponents belong to the object, not the device, so values set before the load shape the
    // curves it reads.
    u.RgbGammaValue = 2.0;
    u.YGammaValue = 0.5;
    FakeRegisters regs;
    regs.values[0x11B8 + 3] = 128;
    regs.values[0x110E + 2] = 64;
    u.LoadSettingsFromDevice(regs.Reader());
    EXPECT_EQ(u.RGBGammaCurve[3], 64);
    EXPECT_EQ(u.YGammaCurve[2], 127);  // 255 * sqrt(64/255) = 127.75
}

TEST(RawSettings, LoadDecodesTheTenBitMatrix)
{
    struct Case {
        BYTE b[11];
        int expected[9];
    };
    // Bytes 0 to 2 are the Y row and have no high bits. Byte 6 holds the high bits for bytes 3 to
    // 5, and byte 10 those for bytes 7 to 9, two bits per coefficient with R lowest. In the
    // start-up matrix 0xEC with high bits 3 is 236 + 768 = 1004, and 1004 - 1024 = -20. 0x10 with
    // high bits 1 is 272 and stays positive.
    const Case cases[] = {
        // 0x11DB (b6) = 0x03 with 0x11D8 (b3) = 0xFF: U-row R is 1023 - 1024 = -1.
        {{1, 2, 3, 0xFF, 0, 0, 0x03, 0, 0, 0, 0}, {1, 2, 3, -1, 0, 0, 0, 0, 0}},
        // High bits of G and B come from bits 2-3 and 4-5, scaled by 64 and 16.
        {{0, 0, 0, 0, 0x10, 0x20, 0x04 | 0x10, 0, 0, 0, 0}, {0, 0, 0, 0, 0x10 + 256, 0x20 + 256, 0, 0, 0}},
        {{0, 0, 0, 0, 0xF0, 0, 0x0C, 0, 0, 0, 0}, {0, 0, 0, 0, 0xF0 + 768 - 1024, 0, 0, 0, 0}},
        // The start-up output matrix as the device would hold it.
        {{22, 39, 9, 0xEC, 0xD8, 52, 0x03 | 0x0C, 74, 0xBD, 3, 0x0C}, {22, 39, 9, -20, -40, 52, 74, -67, 3}},
        {{0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0x30}, {0, 0, 0, 0, 0, 0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        RawUtil u;
        FakeRegisters regs;
        for (int i = 0; i < 11; ++i)
            regs.values[0x11D5 + i] = c.b[i];
        u.LoadSettingsFromDevice(regs.Reader());
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(u.OutputColorMatrix[i], c.expected[i]) << "coefficient " << i;
    }
}

// A still that starts while the settings are being reloaded must see the record of before or
// of after the load, never some groups of each. The still's start (TakeSettings, on another
// thread) is made to fall between the register groups: on the first read of every group after
// the first one.
TEST(RawSettings, AStillStartingDuringTheLoadSeesNoMixOfOldAndNew)
{
    // Shared ownership keeps the object alive for a detached thread that may still be waiting when
    // the test ends.
    auto u = std::make_shared<RawUtil>();
    FakeRegisters before;
    // Covers every address the load reads, so the record of before comes from 10s throughout.
    for (int address = 0x0900; address < 0x1200; ++address)
        before.values[address] = 10;
    u->LoadSettingsFromDevice(before.Reader());

    std::vector<RawProcessSettings> seen;
    // The first addresses of the RGB curve, the Y curve and the matrix.
    const std::set<int> groupStarts = {0x11B8, 0x110E, 0x11D5};
    auto reader = [&](WORD address, BYTE* v) {
        if (groupStarts.count(address)) {
            // The still's thread; it must never wait for the load to end (the test would then
            // report a timeout instead of hanging).
            std::packaged_task<RawProcessSettings()> still([u] {
                u->TakeSettings();
                return u->Active;
            });
            std::future<RawProcessSettings> taken = still.get_future();
            // Detached because joining a blocked thread would hang the test. The future of a
            // packaged_task does not wait in its destructor either, so the five-second limit
            // holds.
            std::thread(std::move(still)).detach();
            if (taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
                seen.push_back(taken.get());
            else
                ADD_FAILURE() << "a still waited for the register reads";
        }
        *v = 20;
        return TRUE;
    };
    u->LoadSettingsFromDevice(reader);
    // One still per group start; a timed-out one is missing here.
    ASSERT_EQ(seen.size(), 3u);
    for (const RawProcessSettings& s : seen) {
        // Every group holds 10 before the load and 20 after it.
        const int single = s.RGain;
        EXPECT_TRUE(single == 10 || single == 20);
        EXPECT_EQ(s.BOffset, single);
        EXPECT_EQ(s.UVGain4, single);
        EXPECT_EQ(s.RGBGammaCurve[0], single);
        EXPECT_EQ(s.RGBGammaCurve[23], single);
        EXPECT_EQ(s.YGammaCurve[0], single);
        // Only Y row coefficients are plain bytes. Those of the U and V rows take high bits from
        // another register and would not simply read back as 10 or 20.
        EXPECT_EQ(s.OutputColorMatrix[0], single);
    }
    EXPECT_EQ(u->RGain, 20);
    EXPECT_EQ(u->OutputColorMatrix[2], 20);
}

TEST(RawSettings, ProcessWorksOnACopyTakenUnderTheLock)
{
    RawUtil u;
    u.ApplyDefaultSettings(0);
    u.TakeSettings();
    {
        // The block releases the lock before the next TakeSettings; std::mutex is not recursive,
        // and this thread must not lock it twice.
        std::lock_guard<std::mutex> guard(u.SettingsLock);
        u.Contrast = 64;
    }
    EXPECT_EQ(u.Active.Contrast, 32);
    u.TakeSettings();
    EXPECT_EQ(u.Active.Contrast, 64);
}

}  // namespace
