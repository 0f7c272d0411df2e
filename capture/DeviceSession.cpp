/*
 * Chooses where a run's cameras come from and keeps track of the opened one by name. The
 * constructor builds the providers for one source (the system, a fake USB bus, a fake V4L2 driver
 * or direct simulation) and registers them, so that discovery works on the device category
 * whichever source was chosen. Open stores the opened camera's display name; FindOpenedCamera
 * looks that name up again and gives the position that Reopen takes. The ids of the fake cameras
 * are kept in plugging order, so a position leads back to its simulated scanner.
 */
#include "capture/DeviceSession.h"

#include "platform/DeviceEnumerator.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "platform/usb/UsbDeviceProvider.h"
#include "platform/usb/UsbSourceFilter.h"
#include "platform/usb/fake/FakeUsbSystem.h"
#include "platform/ScannerRegisters.h"
#include "processing/StillFrame.h"

namespace {

// The simulated cameras of a set as a bus holds them: each on a port of its own ("2", "3", ...)
// with its options; gaps have no counterpart on a bus.
template <typename PlugCamera> void ForEachBusCamera(const SimDeviceSet& set, PlugCamera plug)
{
    // A gap uses up no port: a set of scanner, gap, other camera gives the ports "2" and "3".
    int port = 2;
    for (SimCameraKind kind : set.Cameras) {
        if (kind == SimCameraKind::Gap)
            continue;
        // A fresh copy for every camera, so the model set for another camera does not carry over
        // to a scanner after it.
        SimOptions options = set.Scanner;
        if (kind == SimCameraKind::Other)
            options.Model = SimModel::OtherCamera;
        plug(kind, options, std::to_string(port++));
    }
}

}  // namespace

CDeviceSession::CDeviceSession() : capture(std::make_unique<CDXCapture>()) { }

CDeviceSession::CDeviceSession(const SimCommandLine& commandLine) : capture(std::make_unique<CDXCapture>())
{
    const SimDeviceSet& set = commandLine.Devices;
    if (!commandLine.Simulate) {
        BackendPreference preference = BackendPreference::Automatic;
        ParseBackendPreference(commandLine.Backend, &preference);
        // A scanner a run that ended without letting go of it left without a driver goes back to
        // the kernel first, so it is seen, and chosen for, as when it was plugged in.
        usbCameras = std::make_shared<CUsbDeviceProvider>(SystemUsbIo(), preference);
        usbCameras->KeepOnlyPort(commandLine.Port);
        usbCameras->ReturnOrphanedCameras();
        auto v4l2 = std::make_shared<CV4l2DeviceProvider>(SystemIo(), std::make_shared<UdevNodeLister>());
        // Returns true for a node to leave out. With port "1-4", a USB camera with bus number 1
        // and path 4 passes the first test, while one on another port or not on USB is dropped.
        // The second test drops what the USB provider drives, so that one scanner is not offered
        // by both providers. The captured shared pointer keeps that provider alive as long as this
        // function.
        v4l2->SetLeaveOut([usb = usbCameras, port = commandLine.Port](const UsbSysfsInfo& info) {
            if (!port.empty() && !(info.IsUsb() && info.BusNumber + "-" + info.DevPath == port))
                return true;
            return info.IsUsb() && usb->Drives(info.BusNumber, info.DevPath);
        });
        cameras = v4l2;
        systemMonitor = MakeUdevMonitor();
    } else if (set.ViaUsb) {
        usbFake = std::make_shared<FakeUsbSystem>();
        ForEachBusCamera(set, [&](SimCameraKind, const SimOptions& options, const std::string& port) {
            FakeUvcProfile profile = StillOnlyProfileForScanner(options);
            profile.DevPath = port;
            usbFakeIds.push_back(usbFake->Plug(profile, options));
        });
        // Chosen as the system's scanners are: every still size of these is a still image only.
        usbCameras = std::make_shared<CUsbDeviceProvider>(*usbFake, BackendPreference::Automatic);
    } else if (set.ViaV4l2) {
        fake = std::make_shared<FakeUvcSystem>();
        ForEachBusCamera(set, [&](SimCameraKind kind, const SimOptions& options, const std::string& port) {
            FakeUvcProfile profile = FakeProfileForScanner(options);
            profile.DevPath = port;
            // The factory copies the set and the kind, so it does not depend on the command line
            // outliving the constructor.
            fakeIds.push_back(fake->Plug(profile, [set, kind] { return CreateSetScanner(set, kind); }));
        });
        fake->Monitor().ReadEvents();  // the cameras were there from the start
        // The fake is its own node lister; this pointer shares the existing ownership of the fake
        // instead of starting a second count.
        cameras = std::make_shared<CV4l2DeviceProvider>(*fake, std::shared_ptr<IV4l2NodeLister>(fake, fake.get()));
    } else {
        simulated = std::make_shared<CSimDeviceProvider>(set);
    }
    // A system run has both of the first two providers; each simulated way fills just one of the
    // three.
    if (usbCameras)
        RegisterVideoDeviceProvider(usbCameras);
    if (cameras)
        RegisterVideoDeviceProvider(cameras);
    if (simulated)
        RegisterVideoDeviceProvider(simulated);
}

CDeviceSession::~CDeviceSession()
{
    // The graph is stopped and destroyed while its providers are still registered; they are
    // unregistered after it, in the reverse order of registration.
    Stop();
    capture.reset();
    if (simulated)
        UnregisterVideoDeviceProvider(simulated);
    if (cameras)
        UnregisterVideoDeviceProvider(cameras);
    if (usbCameras)
        UnregisterVideoDeviceProvider(usbCameras);
}

const DiscoveryResult& CDeviceSession::Open(IDiscoveryHost& host)
{
    if (!cameras && !simulated && !usbCameras) {
        // No providers: discovery would find the category as other sessions left it.
        result = DiscoveryResult{};
        host.UpdateControlState(2);
        return result;
    }
    result = DiscoverAndOpenDevice(*capture, host);
    // Cleared first, so a failed open leaves no name of an earlier camera and FindOpenedCamera
    // answers -1. DeviceIndex alone would not tell, as it is also set for a device that failed to
    // open.
    identity.clear();
    if (result.Opened)
        for (const VideoInputDevice& device : EnumerateVideoInputDevices())
            if (device.Index == result.DeviceIndex)
                identity = device.DisplayName;
    return result;
}

void CDeviceSession::Stop()
{
    if (capture)
        capture->Close();
}

IDeviceMonitor* CDeviceSession::Monitor() const
{
    if (fake)
        return &fake->Monitor();
    return systemMonitor.get();
}

int CDeviceSession::EventFd() const
{
    IDeviceMonitor* monitor = Monitor();
    return monitor ? monitor->Fd() : -1;
}

void CDeviceSession::ReadEvents()
{
    if (IDeviceMonitor* monitor = Monitor())
        monitor->ReadEvents();
}

int CDeviceSession::FindOpenedCamera() const
{
    int found = -1;
    // The empty-name test keeps the answer at -1 when no camera was opened. If several devices
    // carry the name, the position of the last one is returned.
    for (const VideoInputDevice& device : EnumerateVideoInputDevices())
        if (!device.IsGap() && !identity.empty() && device.DisplayName == identity)
            found = device.Index;
    return found;
}

bool CDeviceSession::AnyCamera()
{
    return !EnumerateVideoInputDevices().empty();
}

BOOL CDeviceSession::Reopen(int index)
{
    // The stored result and name stay those of the last discovery; ToggleSimulatedPlug and
    // FindOpenedCamera go on using them after a reopening.
    capture->DeviceIndex = index;
    capture->PreviewEnabled = 1;
    capture->StillEnabled = 1;
    return capture->Open();
}

SimScanner* CDeviceSession::SimulatedScanner(int index) const
{
    if (simulated)
        return index >= 0 && index < simulated->Count() ? simulated->Scanner(index) : nullptr;
    // The stored id is the one Plug gave; CurrentOf maps it to the camera's present id before the
    // lookup.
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
    // A camera that has a scanner counts as plugged in, so the same call serves for pulling it out
    // and for putting it back.
    if (fake->Scanner(camera) != nullptr)
        fake->Unplug(camera);
    else
        fake->Replug(camera);
}

void ApplyStillFrames(IBaseFilter* source, int deviceMode)
{
    auto* settings = QueryInterfaceAs<IStillCaptureSettings>(source, IID_IStillCaptureSettings);
    if (settings == nullptr)
        return;  // a device that triggers its own stills
    // Two frames make a still for a raw pair, one in every other mode. The reference from the
    // query is given back right after.
    settings->SetStillFrames(deviceMode == DeviceModeRawPair ? 2 : 1, 0);
    settings->Release();
}
