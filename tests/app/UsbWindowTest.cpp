// The whole window over the USB-level backend, on the fake bus with a scanner whose raw still
// sizes are still images only: a snapshot in each raw mode gives the same picture as the
// simulated scanner reached directly, and a preview that freezes for good is reported.
#include <gtest/gtest.h>

#include "platform/usb/UsbSourceFilter.h"
#include "platform/usb/fake/FakeUsbSystem.h"
#include "tests/support/WindowSnapshot.h"

namespace {

SimCommandLine Scanner(SimModel model, bool viaUsb)
{
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.Model = model;
    commandLine.Devices.ViaUsb = viaUsb;
    return commandLine;
}

}  // namespace

TEST(UsbWindow, ASnapshotInEachRawModeEqualsTheDirectScannersPicture)
{
    for (SimModel model : {SimModel::SecondModel, SimModel::FirstModel}) {  // raw mode 0, raw mode 1
        SCOPED_TRACE(static_cast<int>(model));
        const std::vector<char> overUsb = FirstSnapshotFile(Scanner(model, true));
        const std::vector<char> direct = FirstSnapshotFile(Scanner(model, false));
        ASSERT_FALSE(direct.empty());
        EXPECT_TRUE(overUsb == direct) << overUsb.size() << " against " << direct.size() << " bytes";
    }
}

TEST(UsbWindow, APreviewThatStaysFrozenAfterARestartIsReported)
{
    WindowOnSimulator w(Scanner(SimModel::SecondModel, true));
    auto* source = dynamic_cast<UsbSourceFilter*>(w.dlg->CaptureSource());
    ASSERT_NE(source, nullptr);
    // The watchdog's clock moves on only as the test says.
    auto elapsed = std::make_shared<std::atomic<long long>>(0);
    source->SetWatchdogClock([start = std::chrono::steady_clock::now(), elapsed] {
        return start + std::chrono::milliseconds(elapsed->load());
    });
    const size_t boxes = w.boxes.Count();
    w.session->Device().FakeUsbCameras()->Faults(1).Stall = 2;  // the stream and its restart
    ASSERT_TRUE(QTest::qWaitFor([&] {
        *elapsed += 2500;
        return w.boxes.Count() == boxes + 1;
    }, 5000));
    EXPECT_EQ(w.boxes.Entries().back().Text,
              "The scanner stopped sending pictures and could not be started again. Unplug it and plug it in again.");
    EXPECT_EQ(source->PreviewRestarts(), 1);
}
