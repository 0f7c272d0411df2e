// The save run's record of the picture it is writing, kept beside the picture's temporary file as
// "<file>.save" from before the JPEG file is made until the picture has been forgotten. A run
// that ends at any moment (killed, power held) thereby leaves each picture either saved once or
// offered back once at the next start, never both and never neither:
//
//   1. record "claiming" with the name about to be created;
//   2. the JPEG file is created (exclusively, under that name);
//   3. record "writing" with the file's identity (device, inode) and the JPEG's full size;
//   4. the JPEG's bytes are written;
//   5. the picture's kept turn, the picture and last the record are removed.
//
// SettleSaveRecords, run on the folder of an ended run before its pictures are offered, reads
// each record: a picture whose file is there with its identity and full size was saved and
// goes; a file of its that is only partly written (or still empty) goes instead and the
// picture is offered back, unless it has been changed since (by a person who opened and saved
// it: it is theirs then, and the picture counts as saved). A folder without records (an older run) keeps every picture.
//
// Threads: the run's thread writes a picture's record; recovery runs on whichever thread holds
// the ended run's folder.
#pragma once

#include <cstddef>
#include <string>

// Steps 1, 3 and 5 for the picture whose temporary file is `tempFile`. False when the record
// could not be written (the run then goes on without it).
bool RecordClaim(const std::string& tempFile, const std::string& output);
bool RecordWriting(const std::string& tempFile, const std::string& output, int fd, std::size_t size);
void ForgetSavedPicture(const std::string& tempFile);
// The picture was not saved (its file has been removed again, or never made): the record goes,
// the picture stays.
void DropSaveRecord(const std::string& tempFile);

// The records of the folder `dirFd` (an ended run's, held by its lock), settled as above.
// Returns how many pictures were found saved and removed.
int SettleSaveRecords(int dirFd);

// Tests only: called after each step of the save run's files, with the step's name, on the run's
// thread ("claim recorded", "file created", "writing recorded", "written", "turn removed",
// "picture removed", "record removed").
extern void (*SaveStepHook)(const char* step);

// The largest record read back (bytes): a path and a few numbers.
constexpr std::size_t MaxSaveRecordBytes = 16384;

struct SaveRecord {
    bool Writing = false;  // step 3 reached
    std::string Output;
    unsigned long long Device = 0, Inode = 0, Size = 0;
};
// Parses a record's text; false for anything that is not one.
bool ParseSaveRecord(const std::string& text, SaveRecord& record);
