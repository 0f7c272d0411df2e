// File names from a pattern, the candidates tried when a name is taken, the roll's frame count,
// and the save run and the at-once writer naming and placing their files by them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "pictures/FileNaming.h"
#include "pictures/ImageSaving.h"
#include "pictures/SaveRecord.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/StoreBitmap.h"
#include "tests/support/QuietSaveHost.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

long long Noon(int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&t));
}

TEST(NamePattern, ExpandsItsFields)
{
    NameFields fields;
    fields.Roll = "Roll 7";
    fields.Frame = 5;
    fields.Taken = Noon(2026, 12, 18);
    fields.Film = "negative";
    const struct {
        const char* Pattern;
        int Number;
        const char* Name;
    } cases[] = {
        {DefaultNamePattern, 1, "IMG_0001"},
        {DefaultNamePattern, 10000, "IMG_10000"},
        {"{roll}_{frame}", 0, "Roll 7_05"},
        {"{roll}-{frame:3}", 0, "Roll 7-005"},
        {"{date} {film} {frame:1}", 0, "2026-12-18 negative 5"},
        {"scan{number:6}", 42, "scan000042"},
        {"plain", 0, "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamePatternProblem(c.Pattern), "") << c.Pattern;
        EXPECT_EQ(ExpandNamePattern(c.Pattern, fields, c.Number), c.Name) << c.Pattern;
    }
}

TEST(NamePattern, RefusesWhatCannotNameAFile)
{
    for (const char* bad : {"", "{frame", "frame}", "{reel}", "{roll:3}", "{frame:0}", "{frame:12}", "a/{frame}",
                            "{roll}", "{roll}{film}", "x\ty{frame}"})
        EXPECT_NE(NamePatternProblem(bad), "") << bad;
}

// Whatever a roll is called, its name stays one visible file name inside the folder.
TEST(NamePattern, FieldValuesAreMadeSafe)
{
    NameFields fields;
    fields.Frame = 1;
    const struct {
        const char* Roll;
        const char* Name;
    } cases[] = {
        {"../up", "_._up_01"},  // each '/' goes, and a name never starts with a dot
        {"a/b", "a_b_01"},     {"tab\there", "tab_here_01"}, {"", "_01"}, {"Öl und Wasser", "Öl und Wasser_01"},
    };
    for (const auto& c : cases) {
        fields.Roll = c.Roll;
        EXPECT_EQ(ExpandNamePattern("{roll}_{frame}", fields, 0), c.Name) << c.Roll;
    }
    fields.Roll = ".hidden";
    EXPECT_EQ(ExpandNamePattern("{roll}", fields, 0), "_hidden");
    EXPECT_EQ(RollFolderName(".."), "_.");
    EXPECT_EQ(RollFolderName(""), "Roll");
    EXPECT_EQ(RollFolderName("a/b"), "a_b");
    // A long name is cut, never inside a character.
    const std::string cut = SafeNamePart(std::string(99, 'x') + "\xC3\xA9" + "y");
    EXPECT_EQ(cut, std::string(99, 'x'));
}

TEST(NamePattern, CandidatesCountNumbersOrAddEndings)
{
    std::string stem;
    CNameCandidates numbered(DefaultNamePattern, {}, 9999);
    ASSERT_TRUE(numbered.Next(stem));
    EXPECT_EQ(stem, "IMG_10000");
    ASSERT_TRUE(numbered.Next(stem));
    EXPECT_EQ(stem, "IMG_0001");  // round again after 10000
    EXPECT_EQ(numbered.Counter(), 1);

    NameFields fields;
    fields.Roll = "R";
    fields.Frame = 3;
    CNameCandidates framed("{roll}_{frame}", fields, 0);
    std::vector<std::string> stems;
    while (framed.Next(stem))
        stems.push_back(stem);
    ASSERT_EQ(stems.size(), size_t(CNameCandidates::MaxNameTries));
    EXPECT_EQ(stems[0], "R_03");
    EXPECT_EQ(stems[1], "R_03-2");
    EXPECT_EQ(stems[2], "R_03-3");
    EXPECT_EQ(std::set<std::string>(stems.begin(), stems.end()).size(), stems.size());
}

TEST(RollCount, NewRollRestartsAndTheNewestFrameComesBack)
{
    RollCounter roll;
    roll.Start("A");
    EXPECT_EQ(roll.TakeFrame(), 1);
    EXPECT_EQ(roll.TakeFrame(), 2);
    roll.Start("A");  // the same roll goes on
    EXPECT_EQ(roll.NextFrame, 3);
    roll.GiveBack("A", 1);  // not the newest: the count stays
    EXPECT_EQ(roll.NextFrame, 3);
    roll.GiveBack("A", 2);
    EXPECT_EQ(roll.NextFrame, 2);
    roll.Start("B");
    EXPECT_EQ(roll.NextFrame, 1);
    roll.GiveBack("A", 1);  // another roll's frame
    EXPECT_EQ(roll.NextFrame, 1);
    roll.NextFrame = RollCounter::MaxFrame;
    EXPECT_EQ(roll.TakeFrame(), RollCounter::MaxFrame);
    EXPECT_EQ(roll.TakeFrame(), 1);
}

// A stored picture of the run's folder, as the store worker leaves it.
SaveSlot StoredPicture(const fs::path& folder, int n, int frame, const std::string& roll = "Roll 1")
{
    SaveSlot slot;
    slot.TempFile = (folder / ("Tmp" + std::to_string(n) + ".bmp")).string();
    std::vector<BYTE> pixels(8 * 6 * 3, static_cast<BYTE>(40 + n));
    const int fd = ::open(slot.TempFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), 8, 6));
    ::close(fd);
    slot.State = StoreState::Stored;
    slot.Facts.Roll = roll;
    slot.Facts.Frame = frame;
    slot.Facts.Taken = Noon(2026, 12, 18);
    return slot;
}

TEST(NamedSave, TheRunNamesByRollAndFrameAndNeverOverwrites)
{
    ScratchFolder scratch("named-save");
    const fs::path temp = scratch.Path() / "run", out = scratch.Path() / "out";
    fs::create_directories(temp);
    fs::create_directories(out / "Roll 1");
    std::ofstream(out / "Roll 1" / "Roll 1_02.png") << "someone's";
    std::array<SaveSlot, SaveSlotCount> slots{};
    for (int i = 0; i < 3; ++i)
        slots[i] = StoredPicture(temp, i, i + 1);
    SaveOptions options;
    options.NamePattern = "{roll}_{frame}";
    options.FolderPerRoll = true;
    CMessageBoxRecorder boxes;
    QuietSaveHost host;
    const SavedSlots saved = RunSave(out.string(), slots, host, options);
    EXPECT_TRUE(saved[0] && saved[1] && saved[2]);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(fs::exists(out / "Roll 1" / "Roll 1_01.jpg"));
    EXPECT_TRUE(fs::exists(out / "Roll 1" / "Roll 1_02-2.jpg"));  // _02 is someone else's (as a .png)
    EXPECT_TRUE(fs::exists(out / "Roll 1" / "Roll 1_03.jpg"));
    std::ifstream kept(out / "Roll 1" / "Roll 1_02.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "someone's");
}

// The at-once writer: written with its turn, turned again in place, removed only while it is
// still its own file, and its record says saved until the picture leaves.
TEST(NamedSave, APictureWrittenAtOnceFollowsItsTurnAndDelete)
{
    ScratchFolder scratch("at-once");
    const fs::path temp = scratch.Path() / "run", out = scratch.Path() / "out";
    fs::create_directories(temp);
    fs::create_directories(out);
    SaveSlot slot = StoredPicture(temp, 0, 7, "Holiday");
    SaveOptions options;
    options.NamePattern = "{roll}-{frame}";
    options.Format = OutputFormat::Png;
    WrittenFile file;
    std::string failure;
    ASSERT_TRUE(WritePictureFile(out.string(), slot, options, file, failure)) << failure;
    EXPECT_EQ(file.Path, (out / "Holiday-07.png").string());
    EXPECT_TRUE(fs::exists(slot.TempFile));  // kept for a later turn
    EXPECT_TRUE(fs::exists(slot.TempFile + ".save"));

    DecodedPicture before, after;
    ASSERT_EQ(LoadPictureFile(file.Path, before), DecodeStatus::Ok);
    EXPECT_EQ(before.Width, 8);
    slot.Orientation = 1;  // a quarter turn
    ASSERT_TRUE(RewritePictureFile(slot, options, file, failure)) << failure;
    ASSERT_EQ(LoadPictureFile(file.Path, after), DecodeStatus::Ok);
    EXPECT_EQ(after.Width, 6);
    EXPECT_EQ(after.Height, 8);
    // Nothing left beside it.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // A file put in its place is someone else's: neither turned nor removed.
    fs::remove(file.Path);
    std::ofstream(file.Path) << "theirs";
    EXPECT_FALSE(RewritePictureFile(slot, options, file, failure));
    EXPECT_NE(failure, "");
    EXPECT_FALSE(RemovePictureFile(file));
    EXPECT_TRUE(fs::exists(file.Path));

    // A second picture of the same frame takes the next ending; removing it removes it.
    WrittenFile second;
    ASSERT_TRUE(WritePictureFile(out.string(), StoredPicture(temp, 1, 7, "Holiday"), options, second, failure));
    EXPECT_EQ(second.Path, (out / "Holiday-07-2.png").string());
    EXPECT_TRUE(RemovePictureFile(second));
    EXPECT_FALSE(fs::exists(second.Path));
}

TEST(NamedSave, AFolderThatRefusesTheFileKeepsThePicture)
{
    ScratchFolder scratch("at-once-refused");
    const fs::path temp = scratch.Path() / "run";
    fs::create_directories(temp);
    const SaveSlot slot = StoredPicture(temp, 0, 1);
    WrittenFile file;
    std::string failure;
    SaveOptions options;
    options.FolderPerRoll = true;
    // The roll's folder would go where a file is.
    std::ofstream(scratch.Path() / "Roll 1") << "x";
    EXPECT_FALSE(WritePictureFile(scratch.Path().string(), slot, options, file, failure));
    EXPECT_NE(failure, "");
    EXPECT_FALSE(file.Written());
    EXPECT_TRUE(fs::exists(slot.TempFile));
    EXPECT_FALSE(fs::exists(slot.TempFile + ".save"));
    // A folder that is gone.
    EXPECT_FALSE(WritePictureFile((scratch.Path() / "gone").string(), slot, SaveOptions{}, file, failure));
    EXPECT_TRUE(fs::exists(slot.TempFile));
}

}  // namespace
