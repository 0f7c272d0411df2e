// The main window on the simulated scanner (or without a camera), as the window tests and the
// window benchmarks drive it: with the message service the window needs, a recorder for its
// message boxes, and a way to hand it a still as the still intake does.
//
// The caller's thread must have a QApplication. Everything runs on that thread.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/StillFrame.h"

namespace fs = std::filesystem;

// The simulated scanner of the first model (raw mode 1: one frame per still).
inline SimCommandLine FirstModelScanner()
{
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.Model = SimModel::FirstModel;
    return commandLine;
}

struct WindowOnSimulator {
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    std::shared_ptr<CScanSession> session;
    std::unique_ptr<CVistrelDlg> dlg;

    // A window on the simulated cameras of `commandLine`, or without a camera. `startAnswers`
    // answer the questions of the window's start-up (pictures of ended runs); `beforeOpen` runs
    // on the session before the window opens it.
    explicit WindowOnSimulator(const std::optional<SimCommandLine>& commandLine,
                               std::initializer_list<int> startAnswers = {},
                               const std::function<void(CDeviceSession&)>& beforeOpen = {})
    {
        boxes.QueueAnswers(startAnswers);
        ResetScanModeState();
        ResetStillFrame();
        dlg = std::make_unique<CVistrelDlg>();
        if (commandLine) {
            session = MakeWindowSession(*commandLine);
            if (beforeOpen)
                beforeOpen(session->Device());
            dlg->SetDeviceSession(session);
        }
        dlg->OnInitDialog();
        dlg->show();
        // Pictures of an ended run that were taken back are all in before the test goes on.
        dlg->WaitForRestore();
    }
    ~WindowOnSimulator()
    {
        // Pictures left in the list are discarded, so the next window finds no ended run's.
        if (dlg && dlg->Pictures.Count() > 0)
            boxes.QueueAnswers({IDNO});
        if (dlg)
            dlg->close();
        dlg.reset();
        session.reset();
        ResetStillFrame();
    }
    WindowOnSimulator(const WindowOnSimulator&) = delete;
    WindowOnSimulator& operator=(const WindowOnSimulator&) = delete;

    // Publishes a picture as the still intake does and hands it to the window.
    LRESULT InjectStill(int w, int h, BYTE seed = 0)
    {
        delete[] StillFramePixels;
        StillFramePixels = new BYTE[size_t(w) * h * 3];
        for (size_t i = 0; i < size_t(w) * h * 3; ++i)
            StillFramePixels[i] = static_cast<BYTE>(i * 13 + seed);
        StillFrameHeader = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        return dlg->OnStillImageReady();
    }

    // The run ends without a word, as when it is killed: its pictures stay in its folder.
    void Abandon() { dlg.reset(); }

    void SaveInto(const std::filesystem::path& folder)
    {
        dlg->SavePath = QString::fromStdString(folder.string());
        dlg->DoDataExchange(false);
        dlg->OnSave();
    }

    std::string FileName(int slot) const { return std::filesystem::path(dlg->Pictures.File(slot)).filename(); }
};

// The window of the picture-list tests: on the first model's simulated scanner, or without a
// camera.
struct Window : WindowOnSimulator {
    explicit Window(bool camera = true, std::initializer_list<int> startAnswers = {})
        : WindowOnSimulator(camera ? std::optional<SimCommandLine>(FirstModelScanner()) : std::nullopt, startAnswers)
    {
    }
};
