/*
 * Keeps the option table a SANE program sees and the values behind it. The constructor fills the
 * descriptors once, and UpdateFrame then rewrites the ranges, the resolution list and the inactive
 * flags they show whenever the source or the preview choice changes. Control checks the option
 * number, the action and the flags before it hands over to Get or Set, which rely on those checks.
 * Under automatic the source is not stored but asked from the holder through a callback, so
 * EffectiveSource is the one place that turns the stored choice into a source index.
 */
#include "sane/ScanOptions.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstring>

// The index into this table is the source number used throughout. It must keep the order of
// SourceList, because Set stores the position found there and Get looks the name up here.
const char* const SourceNames[SourceCount] = {"Negative", "Slide", "Negative (B&W)", "Photo", "Business Card"};

namespace {

const SANE_String_Const SourceList[] = {"Negative", "Slide", "Negative (B&W)", "Photo", "Business Card", nullptr};
const SANE_String_Const ModeList[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY, nullptr};
// A SANE word list starts with its length, so this is one entry, the depth 8.
const SANE_Word DepthList[] = {1, 8};
const SANE_Range BrightnessRange = {-64, 64, 1};
const SANE_Range GainRange = {-6, 6, 1};
// A step of 0 means that every fixed-point value between the limits is allowed.
const SANE_Range GammaRange = {SANE_FIX(0.25), SANE_FIX(4.0), 0};

// Relies on the film types being the first three sources. The -1 of an unknown source counts as no
// film, here and in IsNegative.
bool IsFilm(int source)
{
    return source >= 0 && source <= 2;
}

bool IsNegative(int source)
{
    return source == 0 || source == 2;
}

constexpr int SlideSource = 1;

// Gives the buffer size a string option needs: the longest entry plus its ending zero. For
// SourceList that is "Negative (B&W)", 14 characters, so 15.
std::size_t ListSize(const SANE_String_Const* list)
{
    std::size_t size = 0;
    for (; *list != nullptr; ++list)
        size = std::max(size, std::strlen(*list) + 1);
    return size;
}

// The index of `text` in a null-ended list (at most `size` bytes of it are read), or -1.
int IndexOf(const SANE_String_Const* list, const char* text, std::size_t size)
{
    // Text with no zero within `size` bytes gets the length `size`, which is longer than any entry
    // when `size` comes from ListSize, so it matches nothing. The match is whole and
    // case-sensitive: "negative" or "Neg" gives -1.
    const std::size_t length = strnlen(text, size);
    for (int i = 0; list[i] != nullptr; ++i)
        if (std::strlen(list[i]) == length && std::memcmp(list[i], text, length) == 0)
            return i;
    return -1;
}

SANE_Option_Descriptor Group(const char* title)
{
    SANE_Option_Descriptor d{};
    d.name = "";
    d.title = title;
    d.desc = "";
    d.type = SANE_TYPE_GROUP;
    d.cap = 0;
    d.size = 0;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

// Starts every option as a single word without a constraint; the constructor then overrides the
// size for strings and adds the constraint. The texts are kept as pointers, so they must outlive
// the descriptor, as string literals do.
SANE_Option_Descriptor Option(const char* name, const char* title, const char* desc, SANE_Value_Type type,
                              SANE_Unit unit, SANE_Int cap)
{
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = sizeof(SANE_Word);
    d.cap = cap;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

// The program may set and read the option. Options with SANE_CAP_SOFT_DETECT alone are read-only,
// and Control refuses to set them.
constexpr SANE_Int Settable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;

// The word at `value` held within `range`; a value outside is replaced there by the one taken,
// and the program is told (SANE_INFO_INEXACT).
SANE_Word HeldInRange(const SANE_Range& range, void* value, SANE_Int* changed)
{
    // The caller's own variable is changed, so `value` must be writable. A brightness of 100
    // becomes 64 there and in the result, while 64 itself passes without the flag.
    auto* word = static_cast<SANE_Word*>(value);
    const SANE_Word held = std::clamp(*word, range.min, range.max);
    if (held != *word) {
        *word = held;
        *changed |= SANE_INFO_INEXACT;
    }
    return held;
}

}  // namespace

// Within the body `scanner` names the parameter, already moved from, and not the member; code
// added here that needs the callbacks must use this->scanner. UpdateFrame, being a method of its
// own, sees the member.
CScanOptions::CScanOptions(Scanner scanner) : scanner(std::move(scanner))
{
    auto& d = descriptors;
    d[OptCount] = Option("", SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT, SANE_UNIT_NONE,
                         SANE_CAP_SOFT_DETECT);
    d[OptModeGroup] = Group("Scan Mode");
    d[OptSource] = Option(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE,
                          "What lies in the scanner: a film type in the film holder, or a photo or business card "
                          "without it. Automatic follows the holder: Negative with the holder in, Photo without it.",
                          SANE_TYPE_STRING, SANE_UNIT_NONE, Settable | SANE_CAP_AUTOMATIC);
    // Replaces the word size set by Option. Get fills exactly this many bytes, so the program's
    // buffer must be at least this large.
    d[OptSource].size = static_cast<SANE_Int>(ListSize(SourceList));
    d[OptSource].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d[OptSource].constraint.string_list = SourceList;
    d[OptMode] = Option(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, SANE_TYPE_STRING,
                        SANE_UNIT_NONE, Settable);
    d[OptMode].size = static_cast<SANE_Int>(ListSize(ModeList));
    d[OptMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d[OptMode].constraint.string_list = ModeList;
    d[OptResolution] = Option(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                              "The scan quality, as the picture's true resolution across the frame of the "
                              "source: the lower one is the scanner's \"1800 DPI\", the higher one its "
                              "\"3600 DPI\" (the same picture enlarged to twice its width and height).",
                              SANE_TYPE_INT, SANE_UNIT_DPI, Settable);
    d[OptResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    // Points into this object, as the area ranges below do. UpdateFrame can so change what the
    // program sees without touching the descriptor, but a memberwise copy of the object would
    // still point at the lists of the first one.
    d[OptResolution].constraint.word_list = resolutionList;
    d[OptDepth] = Option(SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH, SANE_DESC_BIT_DEPTH, SANE_TYPE_INT,
                         SANE_UNIT_BIT, Settable);
    d[OptDepth].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d[OptDepth].constraint.word_list = DepthList;
    d[OptPreview] = Option(SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW,
                           "The live picture instead of a still: fast, at the live picture's size.", SANE_TYPE_BOOL,
                           SANE_UNIT_NONE, Settable);
    d[OptFilmHolder] = Option("film-holder", "Film holder inserted",
                              "Whether the backlit film holder is in the scanner (read-only).", SANE_TYPE_BOOL,
                              SANE_UNIT_NONE, SANE_CAP_SOFT_DETECT);
    d[OptNegative] = Option(SANE_NAME_NEGATIVE, SANE_TITLE_NEGATIVE,
                            "Film only: a negative (the source Negative, or Negative (B&W)) or a positive "
                            "film (Slide). Setting it chooses the source.",
                            SANE_TYPE_BOOL, SANE_UNIT_NONE, Settable);
    d[OptInvert] = Option("invert", "Invert negative",
                          "Negatives only: on, the negative is developed into a positive picture; off, it is "
                          "developed as a positive film is (the Slide type), so it comes un-inverted, for a "
                          "program that inverts it itself.",
                          SANE_TYPE_BOOL, SANE_UNIT_NONE, Settable);
    d[OptGeometryGroup] = Group("Geometry");
    d[OptTlX] = Option(SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, SANE_TYPE_FIXED, SANE_UNIT_MM,
                       Settable);
    d[OptTlY] = Option(SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, SANE_TYPE_FIXED, SANE_UNIT_MM,
                       Settable);
    d[OptBrX] = Option(SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, SANE_TYPE_FIXED, SANE_UNIT_MM,
                       Settable);
    d[OptBrY] = Option(SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, SANE_TYPE_FIXED, SANE_UNIT_MM,
                       Settable);
    for (int option : {OptTlX, OptBrX}) {
        d[option].constraint_type = SANE_CONSTRAINT_RANGE;
        d[option].constraint.range = &areaRange[0];
    }
    for (int option : {OptTlY, OptBrY}) {
        d[option].constraint_type = SANE_CONSTRAINT_RANGE;
        d[option].constraint.range = &areaRange[1];
    }
    d[OptEnhancementGroup] = Group("Enhancement");
    d[OptBrightness] = Option(SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS, SANE_DESC_BRIGHTNESS, SANE_TYPE_INT,
                              SANE_UNIT_NONE, Settable | SANE_CAP_ADVANCED);
    d[OptBrightness].constraint_type = SANE_CONSTRAINT_RANGE;
    d[OptBrightness].constraint.range = &BrightnessRange;
    // The arrays end with the constructor, but the descriptors take the pointers to the literals,
    // which last as long as the program.
    const char* gainNames[3] = {"gain-r", "gain-g", "gain-b"};
    const char* gainTitles[3] = {"Red balance", "Green balance", "Blue balance"};
    for (int i = 0; i < 3; ++i) {
        SANE_Option_Descriptor& gain = d[OptGainRed + i];
        gain = Option(gainNames[i], gainTitles[i],
                      "Colour balance in steps of 1/32 of the colour's share (-6..6), on the scanner's colour "
                      "matrix.",
                      SANE_TYPE_INT, SANE_UNIT_NONE, Settable | SANE_CAP_ADVANCED);
        gain.constraint_type = SANE_CONSTRAINT_RANGE;
        gain.constraint.range = &GainRange;
    }
    d[OptGamma] = Option(SANE_NAME_ANALOG_GAMMA, SANE_TITLE_ANALOG_GAMMA,
                         "Gamma of the picture, as the window's RGB gamma: each point of the scanner's tone "
                         "curve is raised to the power 1/gamma, so above 1 the middle tones get lighter. Only "
                         "where the program develops the still (the scanner's raw modes).",
                         SANE_TYPE_FIXED, SANE_UNIT_NONE, Settable | SANE_CAP_ADVANCED);
    d[OptGamma].constraint_type = SANE_CONSTRAINT_RANGE;
    d[OptGamma].constraint.range = &GammaRange;
    // Must come after all descriptors are filled: it sets the inactive flag in their caps, which a
    // later assignment would wipe out. It also fills the lists they point to and opens the area to
    // the whole frame. The callbacks may be called from here, so they must work by the time this
    // object is built.
    UpdateFrame(true);
}

const SANE_Option_Descriptor* CScanOptions::Descriptor(SANE_Int option) const
{
    if (option < 0 || option >= OptTotal)
        return nullptr;
    return &descriptors[static_cast<std::size_t>(option)];
}

// Returns the chosen source, or under automatic what the holder callback says at this moment, so
// two calls may differ. Without a callback the result is -1, which callers must not use as an
// index.
int CScanOptions::EffectiveSource() const
{
    if (values.Source != SourceAutomatic)
        return values.Source;
    return scanner.HolderSource ? scanner.HolderSource() : -1;
}

// The source the still is to be developed as, which can differ from the one shown to the program.
// With Invert off, Negative (0) and Negative (B&W) (2) both give Slide (1); Photo stays Photo
// either way.
int CScanOptions::StillSource() const
{
    const int source = EffectiveSource();
    return IsNegative(source) && !values.Invert ? SlideSource : source;
}

// Brings all that depends on the source into line with it. With `reset` the area always goes back
// to the whole frame; without it, only when the source differs from that of the last call, so
// turning the preview on or off keeps the program's area.
void CScanOptions::UpdateFrame(bool reset)
{
    const int source = EffectiveSource();
    ScanFrame frame;
    if (scanner.Frame)
        frame = scanner.Frame(source);
    areaRange[0] = {0, SANE_FIX(frame.WidthMm), 0};
    areaRange[1] = {0, SANE_FIX(frame.HeightMm), 0};
    // A preview lists the live picture's density alone: it never claims a still's. Otherwise two
    // distinct densities, the lower first, whatever the frame (an unknown one keeps the labels).
    resolutionList[0] = 2;
    // Without a known live density a preview falls through to the two densities of the still. Both
    // slots get the live value, while the length of 1 shows only the first.
    if (values.Preview && frame.PreviewDpi > 0) {
        resolutionList[0] = 1;
        resolutionList[1] = resolutionList[2] = frame.PreviewDpi;
    } else if (frame.Dpi[0] > 0 && frame.Dpi[1] > frame.Dpi[0]) {
        resolutionList[1] = frame.Dpi[0];
        resolutionList[2] = frame.Dpi[1];
    } else {
        resolutionList[1] = 1800;
        resolutionList[2] = 3600;
    }
    // A new source can have a frame of another size, where the old corners would choose a
    // different part of the picture.
    if (reset || source != frameSource) {
        values.Area[0] = values.Area[1] = 0;
        values.Area[2] = areaRange[0].max;
        values.Area[3] = areaRange[1].max;
    }
    // Area holds left, top, right, bottom, so even places are held to the width and odd ones to
    // the height. This matters when the same source now reports a smaller frame.
    for (int i = 0; i < 4; ++i)
        values.Area[i] = std::clamp(values.Area[i], 0, areaRange[i % 2].max);
    frameSource = source;
    // Options that mean nothing for this source or scanner are shown inactive.
    auto activeWhen = [&](int option, bool active) {
        SANE_Int& cap = descriptors[static_cast<std::size_t>(option)].cap;
        cap = active ? cap & ~SANE_CAP_INACTIVE : cap | SANE_CAP_INACTIVE;
    };
    activeWhen(OptNegative, IsFilm(source));
    activeWhen(OptInvert, IsNegative(source));
    activeWhen(OptGamma, scanner.ChainDevelops);
}

// The program's way in for reading and setting. An inactive option can still be read, but not set.
// `info` may be null; otherwise it is cleared first, so a read or a refused setting leaves it 0.
SANE_Status CScanOptions::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info)
{
    if (option < 0 || option >= OptTotal ||
        (action != SANE_ACTION_GET_VALUE && action != SANE_ACTION_SET_VALUE && action != SANE_ACTION_SET_AUTO))
        return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = descriptors[static_cast<std::size_t>(option)];
    if (d.type == SANE_TYPE_GROUP)
        return SANE_STATUS_INVAL;
    if (info != nullptr)
        *info = 0;
    switch (action) {
    case SANE_ACTION_GET_VALUE:
        if (value == nullptr)
            return SANE_STATUS_INVAL;
        return Get(option, value);
    case SANE_ACTION_SET_VALUE:
        if (!SANE_OPTION_IS_SETTABLE(d.cap) || !SANE_OPTION_IS_ACTIVE(d.cap) || value == nullptr)
            return SANE_STATUS_INVAL;
        return Set(option, value, info);
    case SANE_ACTION_SET_AUTO:
        if (!(d.cap & SANE_CAP_AUTOMATIC))
            return SANE_STATUS_INVAL;
        // Needs no look at the option number, since the source is the only option with
        // SANE_CAP_AUTOMATIC.
        values.Source = SourceAutomatic;
        UpdateFrame(true);
        if (info != nullptr)
            *info = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}

SANE_Status CScanOptions::Get(SANE_Int option, void* value) const
{
    auto* word = static_cast<SANE_Word*>(value);
    switch (option) {
    case OptCount: *word = OptTotal; break;
    case OptSource: {
        const int source = EffectiveSource();
        // An unknown source is shown as the first name, since the program must get a string from
        // the list.
        const char* name = SourceNames[source >= 0 && source < SourceCount ? source : 0];
        // The size counts the ending zero of the longest name, so the copy always ends in one;
        // shorter names are filled up with zeros.
        std::strncpy(static_cast<char*>(value), name, static_cast<std::size_t>(descriptors[OptSource].size));
        break;
    }
    case OptMode:
        std::strncpy(static_cast<char*>(value), values.Gray ? SANE_VALUE_SCAN_MODE_GRAY : SANE_VALUE_SCAN_MODE_COLOR,
                     static_cast<std::size_t>(descriptors[OptMode].size));
        break;
    // Quality 0 is the lower density in slot 1 and quality 1 the higher in slot 2. A preview's
    // list has one entry, so the quality is left out there.
    case OptResolution: *word = resolutionList[resolutionList[0] == 1 ? 1 : 1 + values.Quality]; break;
    case OptDepth: *word = 8; break;
    case OptPreview: *word = values.Preview ? SANE_TRUE : SANE_FALSE; break;
    case OptFilmHolder: {
        bool inserted = false;
        // A missing callback and a failed reading both end as an error, with the program's value
        // left untouched.
        if (!scanner.Holder || !scanner.Holder(&inserted))
            return SANE_STATUS_IO_ERROR;
        *word = inserted ? SANE_TRUE : SANE_FALSE;
        break;
    }
    case OptNegative: *word = IsNegative(EffectiveSource()) ? SANE_TRUE : SANE_FALSE; break;
    case OptInvert: *word = values.Invert ? SANE_TRUE : SANE_FALSE; break;
    case OptGamma: *word = values.Gamma; break;
    // The subtraction needs the four corner options to be numbered in a row in the order of Area;
    // the gains below need the same.
    case OptTlX: case OptTlY: case OptBrX: case OptBrY: *word = values.Area[option - OptTlX]; break;
    case OptBrightness: *word = values.Brightness; break;
    case OptGainRed: case OptGainGreen: case OptGainBlue: *word = values.Gains[option - OptGainRed]; break;
    default: return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

// Stores a value Control has let through. Out-of-range numbers are adjusted, written back to the
// program and flagged, while an unknown string or a word that is no boolean is refused before
// anything is stored.
SANE_Status CScanOptions::Set(SANE_Int option, void* value, SANE_Int* info)
{
    const SANE_Option_Descriptor& d = descriptors[static_cast<std::size_t>(option)];
    SANE_Int changed = 0;
    if (d.type == SANE_TYPE_STRING) {
        const int index = IndexOf(d.constraint.string_list, static_cast<const char*>(value),
                                  static_cast<std::size_t>(d.size));
        if (index < 0)
            return SANE_STATUS_INVAL;
        if (option == OptSource) {
            // Ends automatic, even when the name chosen is the one the holder would have given.
            values.Source = index;
            UpdateFrame(true);
            changed = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        } else {
            values.Gray = index == 1;
            changed = SANE_INFO_RELOAD_PARAMS;
        }
    } else {
        SANE_Word word = *static_cast<const SANE_Word*>(value);
        switch (option) {
        case OptResolution: {
            if (resolutionList[0] == 1) {  // a preview's: the quality stays for the scans after it
                if (word != resolutionList[1]) {
                    *static_cast<SANE_Word*>(value) = resolutionList[1];
                    changed |= SANE_INFO_INEXACT;
                }
                break;
            }
            // The nearer of the two; a value between is taken as the one it is nearer to.
            const int quality = 2 * static_cast<long long>(word) > resolutionList[1] + resolutionList[2] ? 1 : 0;
            if (word != resolutionList[1 + quality]) {
                *static_cast<SANE_Word*>(value) = resolutionList[1 + quality];
                changed |= SANE_INFO_INEXACT;
            }
            values.Quality = quality;
            changed |= SANE_INFO_RELOAD_PARAMS;
            break;
        }
        case OptDepth:
            if (word != 8) {
                *static_cast<SANE_Word*>(value) = 8;
                changed |= SANE_INFO_INEXACT;
            }
            break;
        case OptPreview:
            if (word != SANE_TRUE && word != SANE_FALSE)
                return SANE_STATUS_INVAL;
            values.Preview = word == SANE_TRUE;
            UpdateFrame(false);  // the resolution list is the preview's, or the still's again
            changed |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            break;
        case OptTlX: case OptTlY: case OptBrX: case OptBrY:
            values.Area[option - OptTlX] = HeldInRange(*d.constraint.range, value, &changed);
            changed |= SANE_INFO_RELOAD_PARAMS;
            break;
        case OptNegative: {
            if (word != SANE_TRUE && word != SANE_FALSE)
                return SANE_STATUS_INVAL;
            const int source = EffectiveSource();
            // Asking for a negative keeps a negative source as it is, so Negative (B&W) does not
            // turn into Negative; from Slide it gives Negative.
            const int wanted = word == SANE_TRUE ? (IsNegative(source) ? source : 0) : SlideSource;
            // When the source already fits, nothing is stored, so an automatic source stays
            // automatic. Otherwise the choice becomes a fixed one and no longer follows the
            // holder.
            if (wanted != source) {
                values.Source = wanted;
                UpdateFrame(false);
                changed |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            }
            break;
        }
        case OptInvert:
            if (word != SANE_TRUE && word != SANE_FALSE)
                return SANE_STATUS_INVAL;
            values.Invert = word == SANE_TRUE;
            break;
        case OptGamma: values.Gamma = HeldInRange(*d.constraint.range, value, &changed); break;
        case OptBrightness: case OptGainRed: case OptGainGreen: case OptGainBlue: {
            const SANE_Word held = HeldInRange(*d.constraint.range, value, &changed);
            if (option == OptBrightness) {
                values.Brightness = held;
                // Records that the program gave a brightness at all, which the value alone cannot
                // show when it equals the one already held.
                values.BrightnessSet = true;
            } else {
                values.Gains[option - OptGainRed] = held;
            }
            break;
        }
        default:
            return SANE_STATUS_INVAL;
        }
    }
    if (info != nullptr)
        *info = changed;
    return SANE_STATUS_GOOD;
}
