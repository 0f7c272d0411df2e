// The window tests need one QApplication for the whole run (headless: QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every test starts on a profile and a cache folder of its own, as a fresh start of the program
// does, so that pictures or settings one test leaves behind never reach the next one when the
// whole program runs in one process.
class FreshFolders : public ::testing::EmptyTestEventListener {
public:
    explicit FreshFolders(const QString& root) : Root(root) {}
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const QString dir = Root + "/test" + QString::number(++Count);
        qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (dir + "/cache").toUtf8());
    }

private:
    QString Root;
    int Count = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // Each test process gets a profile and a cache folder of its own, never the user's, so
    // tests running side by side do not see each other's files.
    QTemporaryDir home;
    // Headless, on a desktop-sized screen (1920 x 1080), so that the tool windows have room
    // beside the main window as they have on a person's desktop.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile config(home.path() + "/screen.json");
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders(home.path()));
    return RUN_ALL_TESTS();
}
