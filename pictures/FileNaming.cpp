/*
 * Checks name patterns, expands them into file-name stems and counts the frames of a roll.
 * ReadField is the single parser of brace fields, so the check, the search for {number} and the
 * expansion agree on what a field is. CNameCandidates decides once whether its pattern counts
 * numbers, then expands it again on each Next call until a caller stops asking or the tries run
 * out. Field text and the finished name both pass through SafeNamePart. RollCounter stands apart
 * and keeps only the current roll and its next frame.
 */
#include "pictures/FileNaming.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "pictures/ImageSaving.h"

namespace {

// Counted in bytes, not characters; the limit holds for each text field and again for the whole
// expanded name.
constexpr std::size_t MaxPartBytes = 100;

struct Field {
    std::string Name;
    int Width = 0;  // 0: the field's own
};

// Reads the field starting at pattern[at] == '{'; `end` is past its '}'. False when malformed.
bool ReadField(const std::string& pattern, std::size_t at, Field& field, std::size_t& end, std::string* why)
{
    const std::size_t close = pattern.find('}', at);
    if (close == std::string::npos) {
        if (why)
            *why = "a \"{\" is not closed";
        return false;
    }
    std::string inside = pattern.substr(at + 1, close - at - 1);
    field = Field{};
    const std::size_t colon = inside.find(':');
    if (colon != std::string::npos) {
        const std::string width = inside.substr(colon + 1);
        inside.resize(colon);
        // The width is exactly one digit from 1 to 9, so "{frame:}", "{frame:0}" and "{frame:12}"
        // all fail. Refusing 0 keeps Width 0 free to mean that none was given.
        if (width.size() != 1 || width[0] < '1' || width[0] > '9' || (inside != "frame" && inside != "number")) {
            if (why)
                *why = "\"{" + pattern.substr(at + 1, close - at - 1) +
                    "}\": only {frame} and {number} take a width, 1 to 9";
            return false;
        }
        field.Width = width[0] - '0';
    }
    if (inside != "roll" && inside != "frame" && inside != "date" && inside != "film" && inside != "number") {
        if (why)
            *why = "\"{" + inside + "}\" is not a field (roll, frame, date, film, number)";
        return false;
    }
    field.Name = inside;
    end = close + 1;
    return true;
}

std::string Digits(int value, int width)
{
    // The width is a minimum: 7 at width 2 gives "07", while 12345 at width 4 keeps all five
    // digits.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

std::string Day(long long taken)
{
    const std::time_t t = taken != 0 ? static_cast<std::time_t>(taken) : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

}  // namespace

std::string NamePatternProblem(const std::string& pattern)
{
    if (pattern.empty())
        return "the name pattern is empty";
    bool fixedPart = false;  // something every name has: text, a number or a date
    for (std::size_t at = 0; at < pattern.size();) {
        const char c = pattern[at];
        if (c == '{') {
            Field field;
            std::string why;
            if (!ReadField(pattern, at, field, at, &why))
                return why;
            // A roll or film may be empty, so "{roll}{film}" is refused, while "{roll}-{film}"
            // passes because of its dash.
            fixedPart = fixedPart || field.Name == "frame" || field.Name == "number" || field.Name == "date";
            continue;
        }
        if (c == '}')
            return "a \"}\" has no \"{\"";
        if (c == '/')
            return "a name cannot hold \"/\" (choose \"a folder per roll\" for folders)";
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // UTF-8 letters would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a name cannot hold control characters";
        fixedPart = true;
        ++at;
    }
    if (!fixedPart)
        return "the pattern needs some text, {frame}, {number} or {date} besides {roll} and {film}";
    return {};
}

bool PatternCountsNumbers(const std::string& pattern)
{
    for (std::size_t at = pattern.find('{'); at != std::string::npos; at = pattern.find('{', at + 1)) {
        Field field;
        std::size_t end = 0;
        if (ReadField(pattern, at, field, end, nullptr) && field.Name == "number")
            return true;
    }
    return false;
}

std::string SafeNamePart(const std::string& text)
{
    std::string safe;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        safe += c == '/' || u < 0x20 || u == 0x7f ? '_' : c;
    }
    // Done after the replacement: "../x" becomes ".._x", then "_._x".
    if (!safe.empty() && safe[0] == '.')
        safe[0] = '_';
    // safe[cut] is the first byte dropped. If a two-byte character fills bytes 99 and 100, byte
    // 100 is a continuation byte, so the cut moves back to 99 and the whole character goes.
    if (safe.size() > MaxPartBytes) {
        std::size_t cut = MaxPartBytes;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a character
        safe.resize(cut);
    }
    return safe;
}

std::string RollFolderName(const std::string& roll)
{
    const std::string name = SafeNamePart(roll);
    return name.empty() ? std::string("Roll") : name;
}

std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields, int number)
{
    std::string name;
    for (std::size_t at = 0; at < pattern.size();) {
        Field field;
        // ReadField takes its start by value and writes the end only on success, so passing the
        // same variable twice works. On failure the position stays at the brace, which is then
        // copied as plain text.
        if (pattern[at] == '{' && ReadField(pattern, at, field, at, nullptr)) {
            if (field.Name == "roll")
                name += SafeNamePart(fields.Roll);
            else if (field.Name == "frame")
                name += Digits(fields.Frame, field.Width ? field.Width : 2);
            else if (field.Name == "number")
                name += Digits(number, field.Width ? field.Width : 4);
            else if (field.Name == "date")
                name += Day(fields.Taken);
            else if (field.Name == "film")
                name += SafeNamePart(fields.Film);
            continue;
        }
        name += pattern[at++];
    }
    // Whatever the fields gave, the name stays one plain, visible name.
    name = SafeNamePart(name);
    return name.empty() ? std::string("picture") : name;
}

// Counting reads the Pattern member because the parameter has already been moved from; this relies
// on Pattern being declared before Counting.
CNameCandidates::CNameCandidates(std::string pattern, NameFields fields, int counter)
    : Pattern(std::move(pattern)), Fields(std::move(fields)), Counting(PatternCountsNumbers(Pattern)), Number(counter)
{
}

bool CNameCandidates::Next(std::string& stem)
{
    if (Tries >= MaxNameTries)
        return false;
    ++Tries;
    if (Counting) {
        Number = NextCounter(Number);
        stem = ExpandNamePattern(Pattern, Fields, Number);
    } else {
        stem = ExpandNamePattern(Pattern, Fields, 0);
        // The suffix follows the expansion, so the length cut cannot remove it. The first try is
        // the bare name and the second ends in "-2".
        if (Tries > 1)
            stem += "-" + std::to_string(Tries);
    }
    return true;
}

void RollCounter::Start(const std::string& name)
{
    if (name == Name)
        return;
    Name = name;
    NextFrame = 1;
}

int RollCounter::TakeFrame()
{
    // NextFrame is a public field, so a value outside 1 to MaxFrame restarts at 1 here.
    NextFrame = NextFrame < 1 || NextFrame > MaxFrame ? 1 : NextFrame;
    const int frame = NextFrame;
    NextFrame = frame == MaxFrame ? 1 : frame + 1;
    return frame;
}

void RollCounter::GiveBack(const std::string& roll, int frame)
{
    // Only the latest frame can go back. With 5 and 6 taken, returning 5 changes nothing, but
    // returning 6 makes 6 next, and then 5 can be returned too.
    if (roll == Name && frame >= 1 && frame + 1 == NextFrame)
        NextFrame = frame;
}
