// scanimage as a real client of the backend: listing, the options it shows, its own test of the
// backend, batches, Ctrl+C in the middle of a scan, and a scanner pulled out.
#include <fcntl.h>

#include "Scanimage.h"

using namespace sane_test;

namespace {

// Fixture for the tests that start the real scanimage. A skip raised in SetUp keeps the test body
// from running, so on a machine without the program the suite reports skips instead of failures to
// start it.
class Scanimage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ScanimageRig::Available())
            GTEST_SKIP() << "scanimage is not installed (scripts/setup installs it), or the backend is sanitized";
    }
};

TEST_F(Scanimage, ListsTheScannerAndShowsItsOptions)
{
    // The scanner is simulated with its holder in, which is why the texts below expect the film
    // holder as [yes] and the automatic source resolved to [Negative].
    ScanimageRig rig("model=first,holder=in");
    const ScanimageResult list = rig.Run({"-L"});
    EXPECT_EQ(list.Exit, 0) << list.Err;
    EXPECT_NE(list.Out.find("device `vistrel:sim0' is a Vistrel Film and photo scanner (simulated) film scanner"),
              std::string::npos)
        << list.Out;
    const ScanimageResult all = rig.Run({"-d", "vistrel:sim0", "-A"});
    EXPECT_EQ(all.Exit, 0) << all.Err;
    for (const char* shown : {"--source auto|Negative|Slide|Negative (B&W)|Photo|Business Card [Negative]",
                              "--mode Color|Gray [Color]", "--resolution 1778|3556dpi [1778]", "--depth 8bit [8]",
                              "--film-holder[=(yes|no)] [yes] [read-only]", "-l 0..36mm [0]", "-y 0..24mm",
                              "--brightness -64..64 (in steps of 1) [0] [advanced]"})
        EXPECT_NE(all.Out.find(shown), std::string::npos) << shown << "\n" << all.Out;
}

// The exit code and the absence of FAIL would both hold for a run that printed nothing, so at
// least one PASS is required too. The result lines are looked up in the error stream, not in the
// standard output.
TEST_F(Scanimage, ItsOwnTestPassesWithoutAFailure)
{
    ScanimageRig rig("model=first,holder=in");
    const ScanimageResult test = rig.Run({"-d", "vistrel:sim0", "-T"});
    EXPECT_EQ(test.Exit, 0) << test.Err;
    EXPECT_EQ(test.Err.find("FAIL"), std::string::npos) << test.Err;
    EXPECT_NE(test.Err.find("PASS"), std::string::npos) << test.Err;
}

TEST_F(Scanimage, BatchesEndAtTheirCountOrWhenTheHolderIsTakenOut)
{
    ScanimageRig rig("model=first,holder=in");
    // scanimage replaces %d with the page number, so three pages give c1.pnm to c3.pnm. PNM is
    // uncompressed, so equal file sizes for the first and last page mean no page was cut short.
    const ScanimageResult counted =
        rig.Run({"-d", "vistrel:sim0", "--format=pnm", "--batch=c%d.pnm", "--batch-count=3"});
    EXPECT_EQ(counted.Exit, 0) << counted.Err;
    EXPECT_NE(counted.Err.find("Batch terminated, 3 pages scanned"), std::string::npos) << counted.Err;
    // An assertion rather than an expectation, because file_size throws on a missing file.
    ASSERT_TRUE(rig.Exists("c3.pnm"));
    EXPECT_EQ(std::filesystem::file_size(rig.Path("c1.pnm")), std::filesystem::file_size(rig.Path("c3.pnm")));

    ScanimageRig holder("model=first,holder=in,holder-out-after=2");
    // No --batch-count here: only the holder leaving after two pages can end the batch. That has
    // to look like a normal end (exit 0, no third file), not like an error.
    const ScanimageResult ended =
        holder.Run({"-d", "vistrel:sim0", "--source", "Negative", "--format=pnm", "--batch=h%d.pnm"});
    EXPECT_EQ(ended.Exit, 0) << ended.Err;
    EXPECT_NE(ended.Err.find("Batch terminated, 2 pages scanned"), std::string::npos) << ended.Err;
    EXPECT_TRUE(holder.Exists("h2.pnm"));
    EXPECT_FALSE(holder.Exists("h3.pnm"));

    // Under the automatic source as well: a batch begun on film does not go on as photos.
    ScanimageRig automatic("model=first,holder=in,holder-out-after=2");
    const ScanimageResult followed = automatic.Run({"-d", "vistrel:sim0", "--format=pnm", "--batch=a%d.pnm"});
    EXPECT_EQ(followed.Exit, 0) << followed.Err;
    EXPECT_NE(followed.Err.find("Batch terminated, 2 pages scanned"), std::string::npos) << followed.Err;
    EXPECT_TRUE(automatic.Exists("a2.pnm"));
    EXPECT_FALSE(automatic.Exists("a3.pnm"));
}

TEST_F(Scanimage, CtrlCWhileItWaitsForTheStillCancelsAndLeavesNoFile)
{
    // The still is held back 20 s, the interrupt goes out after 1.5 s and the run must be over
    // within 15 s. A cancel that merely waited for the still to arrive would need the full 20 s
    // and fail the time check.
    ScanimageRig rig("model=first,holder=in,still-delay-ms=20000");
    const auto begun = std::chrono::steady_clock::now();
    const ScanimageResult interrupted = rig.Run({"-d", "vistrel:sim0", "--format=png", "-o", "i.png"}, 1500);
    EXPECT_EQ(interrupted.Exit, 2) << interrupted.Err;  // SANE_STATUS_CANCELLED
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15));
    EXPECT_FALSE(rig.Exists("i.png"));
}

TEST_F(Scanimage, AScannerPulledOutInTheMiddleIsAnIoErrorAndLeavesNoFile)
{
    // The device disappears at the first still, after scanimage has opened it, so the failure has
    // to travel through the scan itself and not through opening the scanner.
    ScanimageRig rig("holder=in,via=v4l2,unplug-at-still=1");
    const ScanimageResult unplugged = rig.Run({"-d", "vistrel:sim0", "--format=png", "-o", "u.png"});
    EXPECT_EQ(unplugged.Exit, 9) << unplugged.Err;  // SANE_STATUS_IO_ERROR
    EXPECT_NE(unplugged.Err.find("Error during device I/O"), std::string::npos) << unplugged.Err;
    EXPECT_FALSE(rig.Exists("u.png"));
}

}  // namespace
