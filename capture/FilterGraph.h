// The capture graph's parts: a graph that holds a camera's source filter and, per branch, a
// sample grabber and a null renderer; the builder's RenderStream that connects a source pin of
// a category to a grabber; and the media control's Run and Stop, which start and stop the
// connected pins' streams.
//
// A branch is a connected pin plus the callback that receives its samples: the grabber passes
// every sample of its pin to its callback's BufferCB on the pin's streaming thread, and the null
// renderer only ends the branch. Nothing more of a filter graph is modelled.
//
// Threads: building, Run, Stop and removal run on the user-interface thread; only the sample
// delivery (CSampleGrabber → ISampleGrabberCB::BufferCB) runs on the pins' streaming threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/DeviceEnumerator.h"
#include "platform/MediaTypes.h"
#include "platform/SampleGrabberCB.h"

constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);

class CFilterGraph;

// A filter added to the graph by the program: a sample grabber or a null renderer.
class CGraphFilter {
public:
    enum class Kind { SampleGrabber, NullRenderer };
    explicit CGraphFilter(Kind kind) : FilterKind(kind) {}
    virtual ~CGraphFilter() = default;
    CGraphFilter(const CGraphFilter&) = delete;
    CGraphFilter& operator=(const CGraphFilter&) = delete;

    const Kind FilterKind;
    // The filter its output is connected to (a grabber's renderer), null when unconnected.
    CGraphFilter* ConnectedTo() const { return Downstream; }
    // TRUE when something is connected to its input.
    bool InputConnected() const { return UpstreamConnected; }

private:
    friend class CFilterGraph;
    CGraphFilter* Downstream = nullptr;
    bool UpstreamConnected = false;
};

class CNullRenderer final : public CGraphFilter {
public:
    CNullRenderer() : CGraphFilter(Kind::NullRenderer) {}
};

// The end of a branch's pin: stores the connection's media type and hands every sample to its
// callback.
class CSampleGrabber final : public CGraphFilter {
public:
    CSampleGrabber() : CGraphFilter(Kind::SampleGrabber) {}
    ~CSampleGrabber() override;

    HRESULT SetOneShot(BOOL oneShot);
    HRESULT SetBufferSamples(BOOL bufferSamples);
    // whichMethod 1: BufferCB with the sample's bytes (0, SampleCB, is not offered: E_INVALIDARG).
    // The callback is not reference counted; it must outlive the branch's stream.
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod);
    // A copy of the connection's media type; VFW_E_NOT_CONNECTED before a connection.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* mediaType);

    BOOL OneShot() const { return oneShot; }
    BOOL BufferSamples() const { return bufferSamples; }
    // The source pin feeding it (no reference added), null when unconnected.
    IPin* ConnectedPin() const { return pin; }

    // Streaming thread: one sample of the connected pin.
    void Deliver(double sampleTime, BYTE* buffer, LONG length);

private:
    friend class CFilterGraph;
    BOOL oneShot = FALSE;
    BOOL bufferSamples = FALSE;
    std::atomic<ISampleGrabberCB*> callback{nullptr};
    IPin* pin = nullptr;         // one reference while connected
    AM_MEDIA_TYPE mediaType{};   // valid while connected
};

// The filter graph, its capture graph builder and its media control in one.
class CFilterGraph {
public:
    CFilterGraph() = default;
    // Stops the streams and releases every filter.
    ~CFilterGraph();
    CFilterGraph(const CFilterGraph&) = delete;
    CFilterGraph& operator=(const CFilterGraph&) = delete;

    // Binds the moniker's device and adds its source filter under `name`; *source gets a
    // reference for the caller. Only one source per graph.
    HRESULT AddSourceFilterForMoniker(IMoniker* moniker, const std::string& name, IBaseFilter** source);
    HRESULT AddFilter(std::shared_ptr<CGraphFilter> filter, const std::string& name);
    // Disconnects the filter's pins and takes it out of the graph.
    HRESULT RemoveFilter(CGraphFilter* filter);

    // RenderStream(category, major type, source, grabber, renderer): connects the source's first
    // output pin of `category` (a preview falls back to the capture pin, as the builder's tee)
    // to the grabber and the grabber to the renderer. The pin's current format is the
    // connection's media type; it must be of `majorType`. VFW_E_NOT_FOUND without such a pin.
    HRESULT RenderStream(const GUID& category, const GUID& majorType, IBaseFilter* source, CGraphFilter* grabber,
                         CGraphFilter* renderer);

    // Source-side connection of a pin: the grabber on it, null when unconnected.
    CGraphFilter* ConnectedTo(IPin* sourcePin) const;
    // Each breaks the connection it names, at either end: a source pin's, the one into a
    // filter's input, the one from a filter's output. S_FALSE when it was not connected;
    // VFW_E_WRONG_STATE while the graph runs.
    HRESULT Disconnect(IPin* sourcePin);
    HRESULT DisconnectInput(CGraphFilter* filter);
    HRESULT DisconnectOutput(CGraphFilter* filter);

    // Starts the stream of every connected source pin; the first failure is returned, the
    // other pins are started all the same.
    HRESULT Run();
    // Stops every stream; returns when no sample callback runs any more (see IPin::Stop).
    HRESULT Stop();
    bool Running() const { return running; }

    // The filters in the order they were added, by the names they were added with.
    std::vector<std::string> FilterNames() const;
    IBaseFilter* Source() const { return source; }

private:
    struct Entry {
        std::string Name;
        std::shared_ptr<CGraphFilter> Filter;  // null for the source
    };
    Entry* Find(const CGraphFilter* filter);

    IBaseFilter* source = nullptr;  // one reference
    std::vector<Entry> filters;
    std::vector<CSampleGrabber*> streams;  // grabbers whose pin was started by Run
    bool running = false;
};
