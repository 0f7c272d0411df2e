// A save run's host for tests and benchmarks: no window to pump, paint or close.
#pragma once

#include <string>

#include "pictures/ImageSaving.h"

struct QuietSaveHost : ISaveRunHost {
    void PumpMessages() override {}
    void SetStatusText(const std::string&) override {}
    void SetProgressPos(int) override {}
    bool StopRequested() override { return false; }
};
