/*
 * Sets processing parameters from text by looking names up in one table that pairs each name with
 * a typed way to reach its member. ApplySettingsText cuts the text into lines, ApplyAssignment
 * splits a line at its equals sign, and AssignSetting finds the table entry and parses the value
 * according to the entry's kind. A value is stored only after it has parsed completely and passed
 * its checks. Errors travel back as false and a message, to which the line number is added on the
 * way out.
 */
#include "RawSettingsFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <variant>
#include <vector>

namespace {

using S = RawProcessSettings;

// The kind of entry decides both the parser and the accepted range in AssignSetting. A new kind
// needs a branch of its own there, since the last branch takes whatever is left as an IntArray.
struct IntField { int S::*member; };
struct ByteField { BYTE S::*member; };
struct DoubleField { double S::*member; };
// count must not exceed what at() points to, since ParseList writes exactly that many entries
// there.
struct ByteArray { BYTE* (*at)(S&); int count; };
struct IntArray { int* (*at)(S&); int count; };
using Field = std::variant<IntField, ByteField, DoubleField, ByteArray, IntArray>;

struct NamedField {
    const char* name;
    Field field;
};

// Names are matched exactly, case included, and a member that is not listed here cannot be set
// from text.
const NamedField Fields[] = {
    {"RgbGammaEnable", IntField{&S::RgbGammaEnable}},
    {"ReverseGamma", IntField{&S::ReverseGamma}},
    {"RgbGammaValue", DoubleField{&S::RgbGammaValue}},
    {"RGain", IntField{&S::RGain}},
    {"GGain", IntField{&S::GGain}},
    {"BGain", IntField{&S::BGain}},
    {"ROffset", IntField{&S::ROffset}},
    {"GOffset", IntField{&S::GOffset}},
    {"BOffset", IntField{&S::BOffset}},
    {"Brightness", IntField{&S::Brightness}},
    {"Contrast", IntField{&S::Contrast}},
    {"ContrastPivot", IntField{&S::ContrastPivot}},
    {"Saturation", DoubleField{&S::Saturation}},
    {"Hue", DoubleField{&S::Hue}},
    {"YEdgeGain", IntField{&S::YEdgeGain}},
    {"YEdgeEnhanceEn", IntField{&S::YEdgeEnhanceEn}},
    {"YEdgeHB", ByteField{&S::YEdgeHB}},
    {"YEdgeLB", ByteField{&S::YEdgeLB}},
    {"YEdgeThd", ByteField{&S::YEdgeThd}},
    {"YGammaEnable", IntField{&S::YGammaEnable}},
    {"UVGainEn", IntField{&S::UVGainEn}},
    {"Monochrome", IntField{&S::Monochrome}},
    {"YGammaValue", DoubleField{&S::YGammaValue}},
    {"YUVDisplayChannel", IntField{&S::YUVDisplayChannel}},
    {"RGBGammaCurve", ByteArray{[](S& s) { return s.RGBGammaCurve; }, 24}},
    {"YGammaCurve", ByteArray{[](S& s) { return s.YGammaCurve; }, 18}},
    {"UVGain1", ByteField{&S::UVGain1}},
    {"UVGain2", ByteField{&S::UVGain2}},
    {"UVGain3", ByteField{&S::UVGain3}},
    {"UVGain4", ByteField{&S::UVGain4}},
    {"InputColorMatrix", IntArray{[](S& s) { return s.InputColorMatrix; }, 9}},
    {"OutputColorMatrix", IntArray{[](S& s) { return s.OutputColorMatrix; }, 9}},
    {"UseStandardYuvMatrix", IntField{&S::UseStandardYuvMatrix}},
    {"YHB", ByteField{&S::YHB}},
    {"YLB", ByteField{&S::YLB}},
    {"YUVProcEnable", IntField{&S::YUVProcEnable}},
    {"NegativeImplementationType", IntField{&S::NegativeImplementationType}},
};

std::string Trim(const std::string& s)
{
    // Carriage return counts as blank, so settings lines ending in CR LF read the same as plain
    // ones.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool ParseInteger(const std::string& text, long long lo, long long hi, long long& out)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    // strtoll reports overflow only through errno, which it does not reset on success, so errno is
    // cleared first. The end pointer rejects leftovers: 12x stops at the x, and a lone minus sign
    // stops at its start.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ParseDouble(const std::string& text, double& out)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also accepts inf and nan without an error, hence the finite check; 1e400 is refused
    // through errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        items.push_back(item);
    // getline yields no item after a final comma, so the empty one is added here: "1,2," gives
    // three items and fails a count of two instead of passing.
    if (!text.empty() && text.back() == ',')
        items.emplace_back();
    return items;
}

constexpr long long IntMin = std::numeric_limits<int>::min();
constexpr long long IntMax = std::numeric_limits<int>::max();

template <typename T>
bool ParseList(const std::string& field, const std::string& value, int count, long long lo, long long hi, T* out,
               std::string& error)
{
    const auto items = SplitList(value);
    if (static_cast<int>(items.size()) != count) {
        error = field + ": expected " + std::to_string(count) + " comma-separated values, got " +
                std::to_string(items.size());
        return false;
    }
    // The entries go to a temporary first, so a bad fifth entry leaves the first four of the
    // target untouched.
    std::vector<T> parsed(count);
    for (int i = 0; i < count; ++i) {
        long long v;
        if (!ParseInteger(items[i], lo, hi, v)) {
            error = field + ": entry " + std::to_string(i + 1) + " '" + Trim(items[i]) + "' is not an integer from " +
                    std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        parsed[i] = static_cast<T>(v);
    }
    std::copy(parsed.begin(), parsed.end(), out);
    return true;
}

}  // namespace

bool AssignSetting(RawProcessSettings& settings, const std::string& field, const std::string& value,
                   std::string& error)
{
    const NamedField* found = nullptr;
    for (const NamedField& f : Fields)
        if (field == f.name)
            found = &f;
    if (found == nullptr) {
        error = "unknown field '" + field + "'";
        return false;
    }
    const std::string v = Trim(value);
    auto notA = [&](const char* what) {
        error = field + ": '" + v + "' is not " + what;
        return false;
    };
    // The branch is chosen at compile time for each kind, so the member has the matching type in
    // it. For example 256 is refused for a ByteField but stored for an IntField.
    return std::visit(
        [&](const auto& f) -> bool {
            using F = std::decay_t<decltype(f)>;
            long long n;
            if constexpr (std::is_same_v<F, IntField>) {
                if (!ParseInteger(v, IntMin, IntMax, n))
                    return notA("a 32-bit integer");
                settings.*f.member = static_cast<int>(n);
            } else if constexpr (std::is_same_v<F, ByteField>) {
                if (!ParseInteger(v, 0, 255, n))
                    return notA("an integer from 0 to 255");
                settings.*f.member = static_cast<BYTE>(n);
            } else if constexpr (std::is_same_v<F, DoubleField>) {
                double d;
                if (!ParseDouble(v, d))
                    return notA("a number");
                settings.*f.member = d;
            } else if constexpr (std::is_same_v<F, ByteArray>) {
                return ParseList(field, v, f.count, 0, 255, f.at(settings), error);
            } else {
                return ParseList(field, v, f.count, IntMin, IntMax, f.at(settings), error);
            }
            return true;
        },
        found->field);
}

bool ApplyAssignment(RawProcessSettings& settings, const std::string& assignment, std::string& error)
{
    // Only the first equals sign splits; later ones stay in the value. "Hue = 1.5" gives the field
    // Hue and a value with a leading blank, which AssignSetting trims.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "'" + assignment + "' is not of the form Field=Value";
        return false;
    }
    return AssignSetting(settings, Trim(assignment.substr(0, eq)), assignment.substr(eq + 1), error);
}

bool ApplySettingsText(RawProcessSettings& settings, const std::string& text, std::string& error)
{
    RawProcessSettings work = settings;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before comments and blank lines are skipped, so the number matches what an
        // editor shows.
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (Trim(line).empty())
            continue;
        std::string why;
        if (!ApplyAssignment(work, line, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    settings = work;
    return true;
}
