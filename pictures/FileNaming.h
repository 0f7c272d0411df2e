// How saved pictures are named: a pattern of plain text and fields in braces, filled in per
// picture from what was known when it was taken.
//
//   {roll}      the roll's name
//   {frame}     the picture's frame number on its roll, at least two digits ({frame:3}: three)
//   {date}      the day it was taken, YYYY-MM-DD (local time)
//   {film}      the scan type: negative, slide, bw, photo, card (empty when none was chosen)
//   {number}    the first number free in the folder, four digits ({number:5}: five), as the
//               program has always counted IMG_0001, IMG_0002, ...
//
// The default pattern, IMG_{number}, gives the names the program always gave. A name is free
// only when no file of any of the save formats has it; a pattern without {number} that meets a
// taken name tries "-2", "-3", ... after it. Field values are made safe for a file name (no
// folder separators, no control characters, no leading dot), so a roll called "../x" stays in
// its folder.
//
// Threads: any; pure functions and a value type.
#pragma once

#include <string>

constexpr const char* DefaultNamePattern = "IMG_{number}";

// What a picture's name is made of.
struct NameFields {
    std::string Roll;
    int Frame = 0;
    long long Taken = 0;  // seconds since the epoch; 0: today
    std::string Film;
};

// Empty when `pattern` can name files; otherwise why not (an unknown field, an unclosed brace,
// a folder separator, nothing but fields that may be empty).
std::string NamePatternProblem(const std::string& pattern);

// Whether the pattern counts free numbers ({number}).
bool PatternCountsNumbers(const std::string& pattern);

// The name (without extension) the pattern gives for the fields and the number (used by
// {number} only). The pattern must have no problem.
std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields, int number);

// `text` with every character a file name cannot safely hold replaced by '_' (and cut to a
// sensible length); what a field puts into a name.
std::string SafeNamePart(const std::string& text);

// The folder a roll's files go into when each roll has its own: its safe name, "Roll" when
// that is empty.
std::string RollFolderName(const std::string& roll);

// The candidate names of one picture, in the order they are tried: for a pattern with
// {number}, the pattern at each number after `counter` (1 again after 10000); otherwise the
// pattern's name, then that name with "-2", "-3", ... At most MaxNameTries names.
class CNameCandidates {
public:
    static constexpr int MaxNameTries = 10000;
    CNameCandidates(std::string pattern, NameFields fields, int counter);
    // False once every try is used up.
    bool Next(std::string& stem);
    // The number the last name used ({number} patterns): where the next picture goes on from.
    int Counter() const { return Number; }

private:
    std::string Pattern;
    NameFields Fields;
    bool Counting;
    int Number;
    int Tries = 0;
};

// The roll being scanned: its name and the frame number its next picture gets.
struct RollCounter {
    static constexpr int MaxFrame = 9999;
    std::string Name;
    int NextFrame = 1;

    // Another roll: its frames count from 1. The same name again changes nothing.
    void Start(const std::string& name);
    // The frame number of a new picture; the count goes on.
    int TakeFrame();
    // The newest picture of the roll went without being kept: its number is the next again.
    void GiveBack(const std::string& roll, int frame);
};
