#include "app/DeviceOpening.h"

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
    void DeriveDeviceMode(UINT productIdResource) override { dialog.DeriveDeviceMode(productIdResource); }
    void SyncColorDialogFromDevice() override { dialog.SyncColorDialogFromDevice(); }

private:
    CVistrelDlg& dialog;
};

}  // namespace

CDeviceSession::CDeviceSession(const SimCommandLine& commandLine) : capture(std::make_unique<CDXCapture>())
{
    if (commandLine.Simulate) {
        simulated = std::make_shared<CSimDeviceProvider>(commandLine.Devices);
        RegisterVideoDeviceProvider(simulated);
    }
}

CDeviceSession::~CDeviceSession()
{
    Stop();
    capture.reset();
    if (simulated)
        UnregisterVideoDeviceProvider(simulated);
}

void CDeviceSession::Open(CVistrelDlg& dialog)
{
    CDialogDiscoveryHost host(dialog);
    result = DiscoverAndOpenDevice(*capture, host);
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
