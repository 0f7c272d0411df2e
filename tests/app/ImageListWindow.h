// A main window for the image-list tests: on the simulated scanner or without a camera, with a
// recorder for its messages and a way to hand it a still as the still intake does.
#pragma once

#include <filesystem>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/StillFrame.h"

namespace fs = std::filesystem;

// A window on the simulated scanner (mode 1: one frame per still).
struct Window {
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    std::shared_ptr<CDeviceSession> session;
    std::unique_ptr<CVistrelDlg> dlg;

    // `startAnswers` answer the questions of the window's start-up (pictures of ended runs).
    explicit Window(bool camera = true, std::initializer_list<int> startAnswers = {})
    {
        boxes.QueueAnswers(startAnswers);
        ResetScanModeState();
        ResetStillFrame();
        dlg = std::make_unique<CVistrelDlg>();
        if (camera) {
            SimCommandLine commandLine;
            commandLine.Simulate = true;
            commandLine.Devices.Scanner.Model = SimModel::FirstModel;  // raw mode 1
            session = std::make_shared<CDeviceSession>(commandLine);
            dlg->SetDeviceSession(session);
        }
        dlg->OnInitDialog();
        dlg->show();
    }
    ~Window()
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

    std::string FileName(int slot) const { return fs::path(dlg->Pictures.File(slot)).filename(); }
};
