#include "DXCapture.h"

#include "capture/DeviceDiscovery.h"
#include "capture/FormatSelection.h"
#include "capture/RunningGraphs.h"
#include "platform/MessageService.h"
#include "platform/Trace.h"

namespace {

// Stores a connected media type in a callback, freeing one stored before (a graph opened again).
template <typename Callback>
void StoreMediaType(CSampleGrabber& grabber, Callback& callback)
{
    if (callback.MediaTypeHeld) {
        FreeMediaType(callback.MediaType);
        callback.MediaType = AM_MEDIA_TYPE{};
        callback.MediaTypeHeld = 0;
    }
    callback.MediaTypeHeld = 1;
    if (FAILED(grabber.GetConnectedMediaType(&callback.MediaType)))
        callback.MediaType = AM_MEDIA_TYPE{};
}

}  // namespace

CDXCapture::~CDXCapture()
{
    Close();
    ReleaseGraph();
}

void CDXCapture::ReleaseGraph()
{
    SafeRelease(Source);
    StillCallback.SourceFilter = nullptr;
    Graph.reset();
}

BOOL CDXCapture::Open()
{
    // A graph left from an earlier run goes first; there is one device per graph.
    if (Graph) {
        const DWORD preview = PreviewEnabled, still = StillEnabled;
        Close();
        ReleaseGraph();
        PreviewEnabled = preview;
        StillEnabled = still;
    }

    // 1. The graph with its builder and media control.
    Graph = std::make_unique<CFilterGraph>();

    // 2. The device at the stored index.
    IMoniker* moniker = nullptr;
    OpenResult = E_FAIL;
    if (!GetVideoInputDevice(DeviceIndex, &moniker))
        return FALSE;

    // 3. The branches.
    const HRESULT hr = BuildGraph(moniker);
    moniker->Release();
    OpenResult = hr;
    if (FAILED(hr))
        return FALSE;

    // 4. Run. Senders released by an earlier Close may hand over again.
    if (IMessageService* service = GetMessageService(); service != nullptr && MainDialogWindow.load() != nullptr)
        service->ResumeSenders(MainDialogWindow.load());
    Graph->Run();
    return TRUE;
}

HRESULT CDXCapture::BuildGraph(IMoniker* moniker)
{
    // 1. The source.
    std::string displayName;
    HRESULT hr = moniker->GetDisplayName(&displayName);
    if (FAILED(hr))
        return hr;
    hr = Graph->AddSourceFilterForMoniker(moniker, displayName, &Source);
    if (FAILED(hr))
        return hr;

    // 2. The capture pin's format, when the pin offers stream configuration.
    IAMStreamConfig* config = nullptr;
    if (SUCCEEDED(FindInterface(&PIN_CATEGORY_CAPTURE, Source, IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
        config->Release();
        if (!SelectCaptureFormat(Source))
            VISTREL_TRACE_AT("DXCapture", "capture format not set\n");
    }

    // 3.-5. The preview branch; a preview that cannot be rendered makes the device unusable.
    if (PreviewEnabled) {
        auto grabber = std::make_shared<CSampleGrabber>();
        auto renderer = std::make_shared<CNullRenderer>();
        hr = Graph->AddFilter(grabber, "VideoSampleGrabber");
        if (SUCCEEDED(hr))
            hr = Graph->AddFilter(renderer, "VideoNullRenderer");
        if (FAILED(hr))
            return hr;
        hr = Graph->RenderStream(PIN_CATEGORY_PREVIEW, MEDIATYPE_Video, Source, grabber.get(), renderer.get());
        if (FAILED(hr)) {
            VISTREL_TRACE_AT("DXCapture", "preview not rendered, hr = %x\n", static_cast<unsigned>(hr));
            return hr;
        }
        PreviewGrabber = grabber;
        PreviewGrabber->SetOneShot(FALSE);
        PreviewGrabber->SetBufferSamples(FALSE);
        PreviewGrabber->SetCallback(&LiveCallback, 1);
        StoreMediaType(*PreviewGrabber, LiveCallback);
    }

    // 6. The still branch; its outcome does not decide the open.
    if (StillEnabled)
        BuildStillBranch();

    // 7. The registration.
    hr = AddToRot();
    if (FAILED(hr)) {
        RotCookie = 0;
        return hr;
    }
    return S_OK;
}

void CDXCapture::BuildStillBranch()
{
    IPin* stillPin = nullptr;
    if (FAILED(FindPin(Source, PIN_CATEGORY_STILL, 0, &stillPin))) {
        VISTREL_TRACE_AT("DXCapture", "no still pin\n");
        return;
    }
    stillPin->Release();

    auto grabber = std::make_shared<CSampleGrabber>();
    auto renderer = std::make_shared<CNullRenderer>();
    if (FAILED(Graph->AddFilter(grabber, "StillSampleGrabber")) ||
        FAILED(Graph->AddFilter(renderer, "StillNullRenderer"))) {
        VISTREL_TRACE_AT("DXCapture", "still filters not added\n");
        return;
    }

    IAMStreamConfig* config = nullptr;
    if (SUCCEEDED(FindInterface(&PIN_CATEGORY_STILL, Source, IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
        config->Release();
        if (!SelectStillFormat(Source)) {
            // The two filters stay unconnected in the graph.
            VISTREL_TRACE_AT("DXCapture", "still format not set\n");
            return;
        }
    }

    const HRESULT hr = Graph->RenderStream(PIN_CATEGORY_STILL, MEDIATYPE_Video, Source, grabber.get(), renderer.get());
    if (FAILED(hr)) {
        VISTREL_TRACE_AT("DXCapture", "still not rendered, hr = %x\n", static_cast<unsigned>(hr));
        return;
    }
    StillGrabber = grabber;
    StillGrabber->SetOneShot(FALSE);
    StillGrabber->SetBufferSamples(TRUE);
    StillGrabber->SetCallback(&StillCallback, 1);
    StoreMediaType(*StillGrabber, StillCallback);
    StillCallback.SourceFilter = Source;
}

HRESULT CDXCapture::AddToRot()
{
    const std::string name = GraphItemName(Graph.get(), GetCurrentProcessId());
    return RegisterRunningGraph(Graph.get(), name, &RotCookie);
}

BOOL CDXCapture::TriggerStill(HRESULT* result)
{
    HRESULT hr = E_FAIL;
    IPin* pin = nullptr;
    if (Graph && Source != nullptr && SUCCEEDED(FindPin(Source, PIN_CATEGORY_STILL, 0, &pin))) {
        if (auto* control = QueryInterfaceAs<IAMVideoControl>(Source, IID_IAMVideoControl)) {
            hr = control->SetMode(pin, VideoControlFlag_Trigger);
            control->Release();
        }
        pin->Release();
    }
    if (result != nullptr)
        *result = hr;
    return SUCCEEDED(hr);
}

void CDXCapture::Close()
{
    // 1. Stop. A streaming thread waiting for the window is let go first, or the stop would
    //    wait for it while the window's thread waits here.
    if (Graph) {
        if (IMessageService* service = GetMessageService(); service != nullptr && MainDialogWindow.load() != nullptr)
            service->ReleaseSenders(MainDialogWindow.load());
        Graph->Stop();
    }
    // 2. Everything downstream of the source; the source stays.
    if (Graph && Source != nullptr)
        RemoveDownstream(Source);
    // 3. The grabbers.
    PreviewGrabber.reset();
    StillGrabber.reset();
    // 4. The registration.
    if (RotCookie != 0) {
        RevokeRunningGraph(RotCookie);
        RotCookie = 0;
    }
    // 5. The flags.
    PreviewEnabled = 0;
    StillEnabled = 0;
}

void CDXCapture::RemoveDownstream(IBaseFilter* filter)
{
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        IPin* pin = nullptr;
        if (FAILED(filter->GetPin(i, &pin)) || pin == nullptr)
            continue;
        if (CGraphFilter* far = Graph->ConnectedTo(pin)) {
            RemoveDownstream(far);
            Graph->DisconnectInput(far);
            Graph->Disconnect(pin);
            Graph->RemoveFilter(far);
        }
        pin->Release();
    }
}

void CDXCapture::RemoveDownstream(CGraphFilter* filter)
{
    if (CGraphFilter* far = filter->ConnectedTo()) {
        RemoveDownstream(far);
        Graph->DisconnectInput(far);
        Graph->DisconnectOutput(filter);
        Graph->RemoveFilter(far);
    }
}
