// A snapshot in the main window, as the window tests compare one way of reaching the scanner with
// another (directly, over the fake bus, through the kernel's own drivers): the window waits for
// the film or photo type its first holder poll chooses, takes the still, stores it, and saves it.
//
// The caller's thread must have a QApplication. Everything runs on that thread.
#pragma once

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/WindowOnSimulator.h"

// A window on the cameras of `commandLine` that knows when the type its first holder poll
// chose has loaded the processing settings, so that every picture is developed alike.
struct ScannerWindow : WindowOnSimulator {
    explicit ScannerWindow(const SimCommandLine& commandLine)
        : WindowOnSimulator(commandLine), reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded)
    {
    }
    bool WaitForType(int limitMs = 10000) { return reloaded.count() > 0 || reloaded.wait(limitMs); }

    QSignalSpy reloaded;
};

inline std::vector<char> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes a snapshot and returns the new picture's temporary file once it is stored (empty, the
// test failed, when no picture came).
inline std::vector<char> SnapshotFile(WindowOnSimulator& w, int limitMs = 30000)
{
    const int before = w.dlg->Pictures.Count();
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    w.dlg->OnSnapshot();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.dlg->Pictures.Count() > before; }, limitMs)) << "no picture came";
    if (w.dlg->Pictures.Count() <= before)
        return {};
    const int slot = w.dlg->Pictures.Count() - 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.dlg->Pictures.State(slot) == StoreState::Stored; }, 10000));
    return FileBytes(w.dlg->Pictures.File(slot));
}

// A fresh window's first snapshot on `commandLine`, with no message on the way.
inline std::vector<char> FirstSnapshotFile(const SimCommandLine& commandLine)
{
    ScannerWindow w(commandLine);
    EXPECT_TRUE(w.session->Device().Result().Opened);
    EXPECT_TRUE(w.WaitForType());
    std::vector<char> file = SnapshotFile(w);
    EXPECT_EQ(w.boxes.Count(), 0u);
    return file;
}
