// CDXCapture: the camera's capture graph. Opens the video input device at DeviceIndex, connects
// a preview branch (sample grabber "VideoSampleGrabber" and "VideoNullRenderer", frames to the
// live-frame callback) and a still branch ("StillSampleGrabber", "StillNullRenderer", frames to
// the still intake), runs it, registers it in the table of running graphs, triggers stills and
// takes it all down again. Its source filter is the target of all register access.
//
// Threads: Open, TriggerStill, Close and destruction run on the user-interface thread. After
// Open the pins' streaming threads call the two callbacks' BufferCB; they share nothing with
// this object but the callbacks' media types, written before the graph runs.
//
// Shutdown: Close first releases every sender waiting in a hand-over to MainDialogWindow (and
// every later one), then stops the pins, whose Stop waits for a running callback. So Close
// returns while frames still arrive, even when the user-interface thread itself is the one
// closing. A graph opened again after Close lets senders through again.
#pragma once

#include <memory>

#include "capture/FilterGraph.h"
#include "capture/SampleGrabberCallback.h"
#include "platform/CaptureSource.h"
#include "processing/StillSampleGrabberCallback2.h"

class CDXCapture {
public:
    CDXCapture() = default;
    // Runs Close, then releases the source and the graph (the callbacks free their media types).
    virtual ~CDXCapture();
    CDXCapture(const CDXCapture&) = delete;
    CDXCapture& operator=(const CDXCapture&) = delete;

    // Builds and runs the graph for the device at DeviceIndex with the enabled branches. FALSE
    // at the first failing step (no graph, no device at the index, the source cannot be added,
    // the preview cannot be rendered, no registration); the steps before it are not undone.
    // A device without a still pin opens with the preview alone.
    BOOL Open();
    // Asks the device for one still picture (it arrives later through the still callback). FALSE
    // without a graph, a source, a still pin or a video control, or when the device refuses;
    // the device's answer then goes to *result when given (E_FAIL when it was not asked).
    BOOL TriggerStill(HRESULT* result = nullptr);
    // Stops the graph, removes everything downstream of the source (the source stays), releases
    // both grabbers, revokes the registration and clears both enabled flags.
    void Close();

    // ---- Members (the dialog reads Source for register access; tests read the rest) ----
    std::unique_ptr<CFilterGraph> Graph;  // filter graph, builder and media control
    DWORD PreviewEnabled = 0;             // set to 1 by the caller before Open
    DWORD StillEnabled = 0;               // set to 1 by the caller before Open
    std::shared_ptr<CSampleGrabber> PreviewGrabber;
    std::shared_ptr<CSampleGrabber> StillGrabber;
    CSampleGrabberCallback LiveCallback;
    CStillSampleGrabberCallback2 StillCallback;
    IBaseFilter* Source = nullptr;  // one reference while the graph exists
    DWORD RotCookie = 0;            // 0 when not registered
    int DeviceIndex = 0;            // position in the video input category
    HRESULT OpenResult = S_OK;      // why the last Open failed (HRESULT_ERROR_BUSY: another program has it)

private:
    HRESULT BuildGraph(IMoniker* moniker);
    void BuildStillBranch();
    HRESULT AddToRot();
    void RemoveDownstream(IBaseFilter* filter);
    void RemoveDownstream(CGraphFilter* filter);
    void ReleaseGraph();
};
