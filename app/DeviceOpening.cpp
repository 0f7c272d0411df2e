#include "app/DeviceOpening.h"

#include "app/DeviceWatch.h"

#include <QPainter>
#include <QSocketNotifier>
#include <algorithm>

#include "app/ScanMode.h"
#include "platform/DeviceEnumerator.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "platform/usb/UsbDeviceProvider.h"
#include "platform/usb/UsbSourceFilter.h"
#include "platform/usb/fake/FakeUsbSystem.h"

#include "platform/ProductConfig.h"
#include "processing/StillFrame.h"
#include "resources/StringTable.h"

namespace {

// The dialog as discovery's host; only its public members are used.
class CDialogDiscoveryHost final : public IDiscoveryHost {
public:
    explicit CDialogDiscoveryHost(CVistrelDlg& dialog) : dialog(dialog) {}

    // The string table carries the configured device ids as well.
    std::string LoadString(UINT id) override { return LoadStringResource(id); }
    void SetDeviceMode(int mode) override
    {
        dialog.DeviceMode = mode;
        ::DeviceMode = mode;
    }
    void UpdateControlState(int state) override { dialog.UpdateControlState(state); }
    void DeviceOpened(IBaseFilter* source, bool altRegisterMap) override
    {
        dialog.AltRegisterMap = altRegisterMap;
        dialog.SetCaptureSource(source);
    }
    void DeriveDeviceMode(UINT productIdResource) override
    {
        dialog.DeriveDeviceMode(productIdResource);
        ApplyStillFrames(dialog.CaptureSource(), dialog.DeviceMode);
    }
    void SyncColorDialogFromDevice() override { dialog.SyncColorDialogFromDevice(); }

private:
    CVistrelDlg& dialog;
};

}  // namespace

CDeviceSession::CDeviceSession(const SimCommandLine& commandLine) : capture(std::make_unique<CDXCapture>())
{
    const SimDeviceSet& set = commandLine.Devices;
    if (!commandLine.Simulate) {
        BackendPreference preference = BackendPreference::Automatic;
        ParseBackendPreference(commandLine.Backend, &preference);
        // A scanner a run that ended without letting go of it left without a driver goes back to
        // the kernel first, so it is seen, and chosen for, as when it was plugged in.
        usbCameras = std::make_shared<CUsbDeviceProvider>(SystemUsbIo(), preference);
        usbCameras->ReturnOrphanedCameras();
        auto v4l2 = std::make_shared<CV4l2DeviceProvider>(SystemIo(), std::make_shared<UdevNodeLister>());
        v4l2->SetLeaveOut([usb = usbCameras](const UsbSysfsInfo& info) {
            return info.IsUsb() && usb->Drives(info.BusNumber, info.DevPath);
        });
        cameras = v4l2;
        systemMonitor = MakeUdevMonitor();
    } else if (set.ViaUsb) {
        usbFake = std::make_shared<FakeUsbSystem>();
        int port = 2;
        for (SimCameraKind kind : set.Cameras) {
            if (kind == SimCameraKind::Gap)
                continue;
            SimOptions options = set.Scanner;
            if (kind == SimCameraKind::Other)
                options.Model = SimModel::OtherCamera;
            FakeUvcProfile profile = StillOnlyProfileForScanner(options);
            profile.DevPath = std::to_string(port++);
            usbFakeIds.push_back(usbFake->Plug(profile, options));
        }
        usbCameras = std::make_shared<CUsbDeviceProvider>(*usbFake, BackendPreference::Usb);
    } else if (set.ViaV4l2) {
        // Each simulated camera on a port of its own; gaps have no counterpart on a bus.
        fake = std::make_shared<FakeUvcSystem>();
        int port = 2;
        for (SimCameraKind kind : set.Cameras) {
            if (kind == SimCameraKind::Gap)
                continue;
            SimOptions options = set.Scanner;
            if (kind == SimCameraKind::Other)
                options.Model = SimModel::OtherCamera;
            FakeUvcProfile profile = FakeProfileForScanner(options);
            profile.DevPath = std::to_string(port++);
            fakeIds.push_back(fake->Plug(profile, [set, kind] { return CreateSetScanner(set, kind); }));
        }
        fake->Monitor().ReadEvents();  // the cameras were there from the start
        cameras = std::make_shared<CV4l2DeviceProvider>(*fake, std::shared_ptr<IV4l2NodeLister>(fake, fake.get()));
    } else {
        simulated = std::make_shared<CSimDeviceProvider>(set);
    }
    if (usbCameras)
        RegisterVideoDeviceProvider(usbCameras);
    if (cameras)
        RegisterVideoDeviceProvider(cameras);
    if (simulated)
        RegisterVideoDeviceProvider(simulated);
}

CDeviceSession::~CDeviceSession()
{
    Stop();
    capture.reset();
    if (simulated)
        UnregisterVideoDeviceProvider(simulated);
    if (cameras)
        UnregisterVideoDeviceProvider(cameras);
    if (usbCameras)
        UnregisterVideoDeviceProvider(usbCameras);
}

void CDeviceSession::Open(CVistrelDlg& dialog)
{
    CDialogDiscoveryHost host(dialog);
    result = DiscoverAndOpenDevice(*capture, host);
    if (result.Opened && Monitor() != nullptr && !watch)
        watch = new CDeviceWatch(*this, dialog);
    if (!result.Opened && !result.DevicesFound)
        WaitForCamera(dialog);
}

namespace {

// The window without a camera: it says what to do, and what needs no camera stays in use.
void ShowNoCamera(CVistrelDlg& dialog, bool waiting)
{
    for (int id : {IDC_EXIT, IDC_BROWSE, IDC_SAVE_LOCATION, IDC_SAVE})
        if (QWidget* control = GetDlgItem(&dialog, id))
            control->setEnabled(true);
    dialog.StatusBar.SetText(QStringLiteral("No scanner connected"));
    if (StaticSurface* view = dialog.LiveView)
        view->ShowNotice(QColor(40, 40, 40),
                         waiting ? QStringLiteral("No scanner found\n\nConnect the scanner to a USB port.\n"
                                                  "It is opened as soon as it is plugged in.")
                                 : QStringLiteral("No scanner found\n\nConnect the scanner to a USB port and "
                                                  "start the program again."));
}

}  // namespace

void CDeviceSession::WaitForCamera(CVistrelDlg& dialog)
{
    IDeviceMonitor* monitor = Monitor();
    const bool canWait = monitor != nullptr && monitor->Fd() >= 0;
    ShowNoCamera(dialog, canWait);
    if (!canWait)
        return;
    waiting = new QSocketNotifier(monitor->Fd(), QSocketNotifier::Read, &dialog);
    QObject::connect(waiting, &QSocketNotifier::activated, &dialog, [this, &dialog] {
        if (IDeviceMonitor* events = Monitor())
            events->ReadEvents();
        if (EnumerateVideoInputDevices().empty())
            return;
        // A camera has come: discovery runs as at start-up, with the window as it is now.
        waiting->setEnabled(false);
        waiting->deleteLater();
        waiting = nullptr;
        if (dialog.LiveView) {
            dialog.LiveView->ResetCanvas();
            dialog.LiveView->update();
        }
        dialog.StatusBar.SetText(QStringLiteral("Ready"));
        // The controls as the window's start found them, before discovery sets their state.
        for (int id : OtherControlIds)
            if (QWidget* control = GetDlgItem(&dialog, id))
                control->setEnabled(true);
        Open(dialog);
        if (result.Opened)
            dialog.SyncColorDialogFromDevice();
    });
}

SimScanner* CDeviceSession::SimulatedScanner(int index) const
{
    if (simulated)
        return index >= 0 && index < simulated->Count() ? simulated->Scanner(index) : nullptr;
    if (fake && index >= 0 && index < static_cast<int>(fakeIds.size()))
        return fake->Scanner(fake->CurrentOf(fakeIds[static_cast<std::size_t>(index)]));
    if (usbFake && index >= 0 && index < static_cast<int>(usbFakeIds.size()))
        return usbFake->Scanner(usbFakeIds[static_cast<std::size_t>(index)]);
    return nullptr;
}

void CDeviceSession::ToggleSimulatedPlug()
{
    const int index = result.DeviceIndex;
    if (!fake || index < 0 || index >= static_cast<int>(fakeIds.size()))
        return;
    const int camera = fake->CurrentOf(fakeIds[static_cast<std::size_t>(index)]);
    if (fake->Scanner(camera) != nullptr)
        fake->Unplug(camera);
    else
        fake->Replug(camera);
}

IDeviceMonitor* CDeviceSession::Monitor() const
{
    if (fake)
        return &fake->Monitor();
    return systemMonitor.get();
}

CDeviceWatch* CDeviceSession::Watch() const { return watch.data(); }

void ApplyStillFrames(IBaseFilter* source, int deviceMode)
{
    auto* settings = QueryInterfaceAs<IStillCaptureSettings>(source, IID_IStillCaptureSettings);
    if (settings == nullptr)
        return;  // a device that triggers its own stills
    settings->SetStillFrames(deviceMode == 0 ? 2 : 1, 0);
    settings->Release();
}

void CDeviceSession::Stop()
{
    if (capture)
        capture->Close();
}

CVistrelDlg::DeviceOpener MakeDeviceOpener(std::shared_ptr<CDeviceSession> session)
{
    return [session](CVistrelDlg& dialog) {
        if (session)
            session->Open(dialog);
    };
}
