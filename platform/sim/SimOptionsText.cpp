/*
 * Turns a comma-separated text into simulator settings. ParseSimOptions cuts the text at the
 * commas and hands each item to ApplyItem, which accepts either a bare word or a key with a value.
 * Items take effect from left to right on a copy, so a later item overrides an earlier one for the
 * same setting, and the caller's options are replaced only after the whole text was accepted.
 */
#include "SimOptionsText.h"

#include <map>

namespace {

bool ApplyItem(const std::string& item, SimOptions& o)
{
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    const bool hasValue = eq != std::string::npos;

    // A switch must stand without an equals sign: "node2=1" skips this block, matches no key below
    // and is refused.
    if (!hasValue) {
        if (key == "node2")
            o.ExtensionUnitNode2 = true;
        else if (key == "no-vendor-sets")
            o.VendorSets = false;
        else if (key == "auto-brightness")
            o.BrightnessAuto = true;
        else
            return false;
        return true;
    }
    static const std::map<std::string, SimModel> models = {{"first", SimModel::FirstModel},
                                                           {"second", SimModel::SecondModel},
                                                           {"third", SimModel::ThirdModel},
                                                           {"other", SimModel::OtherCamera}};
    static const std::map<std::string, SimMedia> films = {
        {"negative", SimMedia::NegativeFilm}, {"slide", SimMedia::SlideFilm}, {"bw", SimMedia::BwFilm}};
    static const std::map<std::string, SimMedia> prints = {{"photo", SimMedia::Photo},
                                                           {"card", SimMedia::BusinessCard}};
    // The comma operator assigns first and then returns true; the count() test keeps at() from
    // throwing.
    if (key == "model" && models.count(value))
        return o.Model = models.at(value), true;
    if (key == "mode" && (value == "0" || value == "1" || value == "2"))
        return o.Mode = value[0] - '0', true;
    if (key == "holder" && (value == "in" || value == "out"))
        return o.HolderInserted = value == "in", true;
    if (key == "film" && films.count(value))
        return o.Film = films.at(value), true;
    if (key == "print" && prints.count(value))
        return o.Print = prints.at(value), true;
    // At most two digits reach std::stoi, so it can neither throw nor overflow; "0" and "61" pass
    // here and fail the range test.
    if (key == "fps" && !value.empty() && value.size() <= 2 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        const int fps = std::stoi(value);
        if (fps < 1 || fps > 60)
            return false;
        return o.PreviewFramesPerSecond = fps, true;
    }
    if (key == "noise" && !value.empty() && value.size() <= 2 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        const int sigma = std::stoi(value);
        if (sigma > 32)
            return false;
        return o.SensorNoise = sigma, true;
    }
    return false;
}

}  // namespace

bool ParseSimOptions(const std::string& text, SimOptions& options, std::string* error)
{
    SimOptions parsed = options;
    size_t start = 0;
    // The bound is inclusive because a trailing comma leaves start equal to the size, where substr
    // still gives an empty item. Empty items are skipped, so "node2,,fps=5," is accepted.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() && !ApplyItem(item, parsed)) {
            if (error != nullptr)
                *error = item;
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    options = parsed;
    return true;
}
