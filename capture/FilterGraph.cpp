/*
 * Builds and runs the branches that carry camera samples to their callbacks.
 * AddSourceFilterForMoniker and AddFilter fill the graph, RenderStream ties a source pin to a
 * grabber and the grabber to a renderer, and Run gives the pin a function that ends in Deliver.
 * The entry list shares ownership of grabbers and renderers, but the links between them are plain
 * pointers, so they are cut before a filter leaves. Connecting, disconnecting and removing are
 * refused while the graph runs, which keeps the started grabbers valid until Stop.
 */
#include "FilterGraph.h"

#include <algorithm>

// ---- CSampleGrabber ----

CSampleGrabber::~CSampleGrabber()
{
    // The media type is valid only together with a pin. A grabber that the graph has disconnected
    // arrives here with a null pin and nothing left to free.
    if (pin != nullptr) {
        FreeMediaType(mediaType);
        SafeRelease(pin);
    }
}

HRESULT CSampleGrabber::SetOneShot(BOOL value)
{
    // Just stored for OneShot(): Deliver passes samples on whatever this flag or the buffering
    // flag says.
    oneShot = value;
    return S_OK;
}

HRESULT CSampleGrabber::SetBufferSamples(BOOL value)
{
    bufferSamples = value;
    return S_OK;
}

HRESULT CSampleGrabber::SetCallback(ISampleGrabberCB* cb, LONG whichMethod)
{
    if (whichMethod != 1)
        return E_INVALIDARG;
    callback = cb;
    return S_OK;
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* out)
{
    if (out == nullptr)
        return E_POINTER;
    if (pin == nullptr)
        return VFW_E_NOT_CONNECTED;
    return CopyMediaType(out, &mediaType);
}

void CSampleGrabber::Deliver(double sampleTime, BYTE* buffer, LONG length)
{
    // Loaded once, so the null test and the call use the same pointer even if SetCallback changes
    // it on another thread in between.
    if (ISampleGrabberCB* cb = callback.load())
        cb->BufferCB(sampleTime, buffer, length);
}

// ---- CFilterGraph ----

CFilterGraph::~CFilterGraph()
{
    // Must come before the loop: RemoveFilter refuses while the graph runs, and the loop would
    // then find the same filter again without end.
    Stop();
    for (;;) {
        // The search restarts every round because the erase in RemoveFilter invalidates iterators.
        // The source's entry has a null Filter, is passed over here and goes with the clear; the
        // source itself is released last, after the grabbers have given back their pins.
        auto it = std::find_if(filters.begin(), filters.end(), [](const Entry& e) { return e.Filter != nullptr; });
        if (it == filters.end())
            break;
        RemoveFilter(it->Filter.get());
    }
    filters.clear();
    SafeRelease(source);
}

CFilterGraph::Entry* CFilterGraph::Find(const CGraphFilter* filter)
{
    for (Entry& e : filters)
        if (e.Filter && e.Filter.get() == filter)
            return &e;
    return nullptr;
}

HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker* moniker, const std::string& name, IBaseFilter** out)
{
    if (moniker == nullptr || out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (source != nullptr)
        return VFW_E_WRONG_STATE;
    IBaseFilter* filter = nullptr;
    const HRESULT hr = moniker->BindToObject(&filter);
    if (FAILED(hr))
        return hr;
    source = filter;  // the graph's reference
    // The source goes to the front even when other filters were added before it. Its null Filter
    // marks it, so loops over the entries must test Filter before using it.
    filters.insert(filters.begin(), Entry{name, nullptr});
    // The reference from BindToObject stays with the graph; this second one is the caller's to
    // release.
    source->AddRef();
    *out = source;
    return S_OK;
}

HRESULT CFilterGraph::AddFilter(std::shared_ptr<CGraphFilter> filter, const std::string& name)
{
    if (!filter)
        return E_POINTER;
    if (Find(filter.get()) != nullptr)
        return E_INVALIDARG;
    filters.push_back(Entry{name, std::move(filter)});
    return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(CGraphFilter* filter)
{
    if (filter == nullptr)
        return E_POINTER;
    if (running)
        return VFW_E_WRONG_STATE;
    auto it = std::find_if(filters.begin(), filters.end(), [&](const Entry& e) { return e.Filter.get() == filter; });
    if (it == filters.end())
        return VFW_E_NOT_FOUND;
    // Both sides are unlinked before the erase; otherwise a grabber could keep a Downstream
    // pointer to a destroyed renderer.
    DisconnectInput(filter);
    DisconnectOutput(filter);
    filters.erase(it);  // may destroy the filter
    return S_OK;
}

HRESULT CFilterGraph::RenderStream(const GUID& category, const GUID& majorType, IBaseFilter* src,
                                   CGraphFilter* grabberFilter, CGraphFilter* renderer)
{
    if (src == nullptr || grabberFilter == nullptr || renderer == nullptr)
        return E_POINTER;
    // Both filters must already be in this graph, and the kind tests are what make the cast to
    // CSampleGrabber below valid.
    if (src != source || Find(grabberFilter) == nullptr || Find(renderer) == nullptr ||
        grabberFilter->FilterKind != CGraphFilter::Kind::SampleGrabber ||
        renderer->FilterKind != CGraphFilter::Kind::NullRenderer)
        return E_INVALIDARG;
    if (running)
        return VFW_E_WRONG_STATE;
    auto* grabber = static_cast<CSampleGrabber*>(grabberFilter);
    if (grabber->pin != nullptr || grabber->Downstream != nullptr || renderer->UpstreamConnected)
        return VFW_E_ALREADY_CONNECTED;

    IPin* pin = nullptr;
    HRESULT hr = FindPin(src, category, 0, &pin);
    // On a camera without a preview pin, preview and capture compete for the same pin: the branch
    // rendered first gets it, the second ends at VFW_E_ALREADY_CONNECTED.
    if (FAILED(hr) && category == PIN_CATEGORY_PREVIEW)
        hr = FindPin(src, PIN_CATEGORY_CAPTURE, 0, &pin);
    if (FAILED(hr))
        return hr;
    if (ConnectedTo(pin) != nullptr) {
        pin->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    AM_MEDIA_TYPE mt{};
    hr = pin->ConnectionMediaType(&mt);
    if (FAILED(hr)) {
        pin->Release();
        return hr;
    }
    if (mt.majortype != majorType) {
        FreeMediaType(mt);
        pin->Release();
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    // No link is changed before this point, so a failed call leaves the filters as they were. From
    // here the grabber owns the pin's reference and the media type's format block.
    grabber->pin = pin;  // the reference FindPin gave
    grabber->mediaType = mt;
    grabber->UpstreamConnected = true;
    grabber->Downstream = renderer;
    renderer->UpstreamConnected = true;
    return S_OK;
}

CGraphFilter* CFilterGraph::ConnectedTo(IPin* sourcePin) const
{
    if (sourcePin == nullptr)
        return nullptr;
    for (const Entry& e : filters) {
        if (e.Filter && e.Filter->FilterKind == CGraphFilter::Kind::SampleGrabber &&
            static_cast<CSampleGrabber*>(e.Filter.get())->pin == sourcePin)
            return e.Filter.get();
    }
    return nullptr;
}

HRESULT CFilterGraph::Disconnect(IPin* sourcePin)
{
    if (sourcePin == nullptr)
        return E_POINTER;
    CGraphFilter* grabber = ConnectedTo(sourcePin);
    return grabber != nullptr ? DisconnectInput(grabber) : S_FALSE;
}

HRESULT CFilterGraph::DisconnectInput(CGraphFilter* filter)
{
    if (filter == nullptr)
        return E_POINTER;
    if (running)
        return VFW_E_WRONG_STATE;
    if (!filter->UpstreamConnected)
        return S_FALSE;
    filter->UpstreamConnected = false;
    if (filter->FilterKind == CGraphFilter::Kind::SampleGrabber) {
        auto* grabber = static_cast<CSampleGrabber*>(filter);
        FreeMediaType(grabber->mediaType);
        // Emptied so that the freed format block is not freed again. Downstream stays set, and
        // RenderStream refuses this grabber until its link to the renderer is cut too.
        grabber->mediaType = AM_MEDIA_TYPE{};
        SafeRelease(grabber->pin);
        return S_OK;
    }
    // A renderer has no pointer back to its grabber, so the grabber is found through its
    // Downstream.
    for (Entry& e : filters)
        if (e.Filter && e.Filter->Downstream == filter)
            e.Filter->Downstream = nullptr;
    return S_OK;
}

HRESULT CFilterGraph::DisconnectOutput(CGraphFilter* filter)
{
    if (filter == nullptr)
        return E_POINTER;
    if (running)
        return VFW_E_WRONG_STATE;
    if (filter->Downstream == nullptr)
        return S_FALSE;
    filter->Downstream->UpstreamConnected = false;
    filter->Downstream = nullptr;
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    if (running)
        return S_FALSE;
    HRESULT result = S_OK;
    for (Entry& e : filters) {
        if (!e.Filter || e.Filter->FilterKind != CGraphFilter::Kind::SampleGrabber)
            continue;
        auto* grabber = static_cast<CSampleGrabber*>(e.Filter.get());
        if (grabber->pin == nullptr)
            continue;
        const HRESULT hr = grabber->pin->Run(
            [grabber](double time, BYTE* buffer, LONG length) { grabber->Deliver(time, buffer, length); });
        // A pin that failed to start is not listed, so Stop leaves it alone.
        if (SUCCEEDED(hr))
            streams.push_back(grabber);
        else if (SUCCEEDED(result))
            result = hr;
    }
    // Set even after a failure: when one pin starts and another fails, the error is returned but
    // Running() is true, and Stop is needed before the graph can be rewired or run again.
    running = true;
    return result;
}

HRESULT CFilterGraph::Stop()
{
    // No test of the running flag is needed: without streams the loop does nothing and the result
    // is S_OK. A pin that fails to stop does not keep the others from being stopped; the first
    // error is returned.
    HRESULT result = S_OK;
    for (CSampleGrabber* grabber : streams) {
        const HRESULT hr = grabber->pin->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    streams.clear();
    running = false;
    return result;
}

std::vector<std::string> CFilterGraph::FilterNames() const
{
    std::vector<std::string> names;
    for (const Entry& e : filters)
        names.push_back(e.Name);
    return names;
}
