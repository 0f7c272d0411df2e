// What an ended run's folder may hold, on any bytes: the save run's record, a kept turn code, a
// picture, and names. They are read by the next start's recovery, which must neither fail nor
// touch anything outside the folders it was given.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzInput.h"
#include "pictures/RunFolder.h"
#include "pictures/SaveRecord.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) {
    }
    ::close(fd);
}

const fs::path& Sandbox()
{
    // Never destroyed, so that the removal at exit still knows it.
    static const fs::path& dir = *new fs::path([] {
        std::string pattern = (fs::temp_directory_path() / "run-folder-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Sandbox(), ec);
        });
        return pattern;
    }());
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int what = in.Range<int>(0, 2);
    if (what == 0) {
        // A name: a picture's number, or none.
        const std::string name = in.RestAsText();
        const int number = PictureNumber(name);
        FUZZ_CHECK(number >= -1);
        if (number >= 0)
            FUZZ_CHECK(name == "Tmp" + std::string(name.substr(3, name.size() - 7)) + ".bmp");
        return 0;
    }
    if (what == 1) {
        const std::string text = in.RestAsText();
        SaveRecord record;
        if (ParseSaveRecord(text, record))
            FUZZ_CHECK(!record.Output.empty() && record.Output[0] == '/' && text.size() <= MaxSaveRecordBytes);
        return 0;
    }
    // A whole ended run: a picture, its turn code and a record with what the input says, then
    // the recovery of the next start. A record naming a file outside the sandbox is not planted:
    // the recovery would be right to act on a file of this user's that a real record names.
    const fs::path parent = Sandbox() / "Vistrel Tool";
    fs::remove_all(parent);
    fs::create_directories(parent / "run-fuzzed" / "out");
    const fs::path run = parent / "run-fuzzed";
    const std::uint16_t turnSize = in.Range<std::uint16_t>(0, 64);
    Write(run / "Tmp0.bmp.turn", in.Bytes(turnSize));
    const std::uint16_t recordSize = in.Range<std::uint16_t>(0, 4096);
    const std::vector<std::uint8_t> recordBytes = in.Bytes(recordSize);
    SaveRecord record;
    const std::string recordText(recordBytes.begin(), recordBytes.end());
    if (!ParseSaveRecord(recordText, record) || record.Output.rfind(Sandbox().string() + "/", 0) == 0)
        Write(run / "Tmp0.bmp.save", recordBytes);
    Write(run / "Tmp0.bmp", in.Rest());
    int count = 0;
    const auto ended = CRunFolder::EndedRuns(parent.string(), &count);
    FUZZ_CHECK(count <= 1 && ended.size() <= 1);
    for (const std::string& path : ended) {
        CRunFolder folder;
        if (folder.TakeOverEnded(path)) {
            for (const std::string& name : folder.Pictures()) {
                const int code = folder.KeptOrientation(name);
                FUZZ_CHECK(code >= 0 && code <= 7);
            }
            folder.Remove();
        }
    }
    return 0;
}
