// vistrel-raw as a user runs it: the developed picture must be exactly the chain's.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "processing/ImageCodecs.h"
#include "../processing/RawFixture.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 means there is no exit code to report: the pipe could not be opened, or the
// command did not end normally. The output holds stdout and stderr in one text, so a failing
// assertion can print what the tool complained about.
struct ToolRun {
    int status;
    std::string output;
};

// The command goes through the shell by popen, which splits the arguments at blanks, so the paths
// passed in must not hold any.
ToolRun RunTool(const std::string& arguments)
{
    const std::string command = std::string(VISTREL_RAW_PATH) + " " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    // Reading to the end of the output before pclose keeps the tool from blocking on a full pipe.
    // A line longer than 511 characters comes in pieces that simply join up again.
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& data)
{
    // The stream is a temporary, closed at the end of this statement, so the data has been handed
    // to the file before the tool is started on it.
    std::ofstream(path, std::ios::binary) << data;
}

class VistrelRaw : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("vistrel-raw-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A fixed seed gives the same mosaic in each run. It has one byte per pixel, 64 x 40 =
        // 2560 in all.
        std::mt19937 rng(11);
        mosaic.resize(size_t(W) * H);
        for (char& c : mosaic)
            c = static_cast<char>(rng());
        WriteAll(dir / "in.raw", mosaic);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // The chain run in this process with the same settings.
    std::string Expected(int mode, void (*adjust)(RawProcessSettings&))
    {
        RawUtil u;
        u.ApplyDefaultSettings(mode);
        adjust(u);
        RawBuffers b(u, W, H, std::vector<BYTE>(mosaic.begin(), mosaic.end()));
        u.Process();
        return std::string(b.Rgb.begin(), b.Rgb.end());
    }

    static constexpr int W = 64, H = 40;  // rows of 192 bytes: no padding in a BMP
    fs::path dir;
    std::string mosaic;
};

TEST_F(VistrelRaw, BmpHoldsTheChainsPictureByteForByte)
{
    // The file tries a comment line and both spellings, with and without blanks around the equals
    // sign. Its Contrast of 40 is there to be overridden by the 48 on the command line.
    WriteAll(dir / "settings.txt", "# negative film\nReverseGamma = 1\nNegativeImplementationType = 1\nContrast=40\n");
    const ToolRun run = RunTool("--width 64 --height 40 --mode 0 --settings " + Path("settings.txt") +
                            " --set Contrast=48 --set YEdgeThd=3 " + Path("in.raw") + " " + Path("out.bmp"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bmp = ReadAll(dir / "out.bmp");
    // The 54 bytes are the BMP's file header (14) and info header (40); 64 x 40 x 3 = 7680 bytes
    // of pixels follow.
    ASSERT_EQ(bmp.size(), 54u + W * H * 3);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const std::string expected = Expected(0, [](RawProcessSettings& s) {
        s.ReverseGamma = 1;
        s.NegativeImplementationType = 1;
        s.Contrast = 48;  // --set comes after the file
        s.YEdgeThd = 3;
    });
    EXPECT_TRUE(bmp.compare(54, std::string::npos, expected) == 0);
}

TEST_F(VistrelRaw, LosslessFormatsHoldTheSamePictureTheRightWayUp)
{
    // The BMP serves as the reference for the other two formats. A flipped picture or swapped
    // channels in either would differ from its bytes after the header.
    const ToolRun bmpRun = RunTool("--width 64 --height 40 --mode 1 " + Path("in.raw") + " " + Path("out.bmp"));
    ASSERT_EQ(bmpRun.status, 0) << bmpRun.output;
    const std::string bmp = ReadAll(dir / "out.bmp");
    for (const char* name : {"out.png", "out.tif"}) {
        const ToolRun run = RunTool("--width 64 --height 40 --mode 1 " + Path("in.raw") + " " + Path(name));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string file = ReadAll(dir / name);
        DecodedPicture picture;
        ASSERT_EQ(DecodePicture(reinterpret_cast<const BYTE*>(file.data()), file.size(), picture), DecodeStatus::Ok);
        ASSERT_EQ(picture.Width, W);
        ASSERT_EQ(picture.Height, H);
        EXPECT_TRUE(bmp.compare(54, std::string::npos, reinterpret_cast<const char*>(picture.Pixels.data()),
                                picture.Pixels.size()) == 0)
            << name;
    }
}

TEST_F(VistrelRaw, RefusalsNameWhatIsWrong)
{
    WriteAll(dir / "bad.txt", "RGain = 128\nGGian = 3\n");
    // One byte short of the 2560 that 64 x 40 needs, hence the 2559 in the message below.
    WriteAll(dir / "short.raw", mosaic.substr(1));
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"--width 64 --height 40 --settings " + Path("bad.txt") + " " + Path("in.raw") + " " + Path("o.bmp"),
         "line 2: unknown field 'GGian'"},
        {"--width 64 --height 40 --set RGain=x " + Path("in.raw") + " " + Path("o.bmp"),
         "RGain: 'x' is not a 32-bit integer"},
        {"--width 64 --height 40 " + Path("short.raw") + " " + Path("o.bmp"), "holds 2559 bytes"},
        {"--width 64 --height 40 " + Path("in.raw") + " " + Path("o.gif"), "the output must end in"},
        {"--width 63 --height 40 " + Path("in.raw") + " " + Path("o.bmp"), "must be even"},
        {"--width 64 --height 40 --mode 7 " + Path("in.raw") + " " + Path("o.bmp"), "not a device mode"},
        {"--width 64 --height 40 " + Path("missing.raw") + " " + Path("o.bmp"), "No such file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A refusal must come before the output is created. The cases share one directory, so a
        // file left behind by one would also fail those after it.
        EXPECT_FALSE(fs::exists(dir / "o.bmp"));
    }
}

}  // namespace
