// The scan choices that stay from one run to the next: film type, photo type, quality, file
// format and JPEG quality, the roll and its next frame, the file names and saving at once, in
// section "Scan" of the per-user settings file. User-interface thread.
#include <QAbstractButton>
#include <QSettings>

#include "app/Profile.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "resources/DialogBuilder.h"

namespace {

// Ties a value used in the program to the word that stands for it in the settings file. The tables
// are searched both ways, by word on reading and by value on writing, so a changed word makes
// files written earlier fall back to the default.
struct Named {
    int Value;
    const char* Name;
};
constexpr Named FilmTypes[] = {{IDC_NEGATIVE, "negative"}, {IDC_SLIDE, "slide"}, {IDC_BW, "bw"}};
constexpr Named PhotoTypes[] = {{IDC_PHOTO, "photo"}, {IDC_BUSINESS_CARD, "card"}};
constexpr Named Qualities[] = {{0, "1800"}, {1, "3600"}};
constexpr Named Formats[] = {{int(OutputFormat::Jpeg), "jpeg"}, {int(OutputFormat::Png), "png"},
                             {int(OutputFormat::Tiff), "tiff"}};

// Linear search by word. An absent key arrives here as an empty string, which matches none of the
// words, so it takes the same way out as an unknown word: the fallback.
template <std::size_t N>
int ValueOf(const Named (&table)[N], const QString& name, int fallback)
{
    for (const Named& n : table)
        if (name == n.Name)
            return n.Value;
    return fallback;
}

// A value that is not in the table is written as the first entry's word, so NameOf(FilmTypes, 0)
// gives "negative" and never a null pointer.
template <std::size_t N>
const char* NameOf(const Named (&table)[N], int value)
{
    for (const Named& n : table)
        if (n.Value == value)
            return n.Name;
    return table[0].Name;
}

}  // namespace

void CVistrelDlg::RecallChoices()
{
    // RememberChoices returns at once while this is set. Otherwise a signal from a control filled
    // below could write half-read choices over the file being read.
    Recalling = true;
    QSettings settings(ProfilePath(), QSettings::IniFormat);
    settings.beginGroup("Scan");
    CScanModeControl& mode = Scan().ScanMode();
    mode.RememberedFilmType = ValueOf(FilmTypes, settings.value("FilmType").toString(), IDC_NEGATIVE);
    mode.RememberedPhotoType = ValueOf(PhotoTypes, settings.value("PhotoType").toString(), IDC_PHOTO);
    mode.SetQuality(ValueOf(Qualities, settings.value("Quality").toString(), Quality1800));
    // Only format and quality are filled in here; CurrentSaveOptions adds the name pattern and the
    // folder choice when a save begins.
    SaveOptions options;
    options.Format = static_cast<OutputFormat>(ValueOf(Formats, settings.value("Format").toString(), 0));
    bool ok = false;
    const int jpegQuality = settings.value("JpegQuality").toInt(&ok);
    // toInt clears ok for an absent or non-numeric entry. So "80" is kept, while "0", "101" and
    // "abc" give the default of SaveOptions.
    options.JpegQuality = ok && jpegQuality >= 1 && jpegQuality <= 100 ? jpegQuality : SaveOptions{}.JpegQuality;
    // The roll and its next frame, the names and whether pictures are saved at once.
    Roll.Name = settings.value("Roll", "Roll 1").toString().toStdString();
    const int frame = settings.value("NextFrame").toInt(&ok);
    Roll.NextFrame = ok && frame >= 1 && frame <= RollCounter::MaxFrame ? frame : 1;
    const std::string pattern = settings.value("NamePattern", DefaultNamePattern).toString().toStdString();
    // The same check as for a typed pattern, so a settings file edited by hand cannot bring in a
    // pattern the box would refuse.
    NamePattern = NamePatternProblem(pattern).empty() ? pattern : DefaultNamePattern;
    FolderPerRoll = settings.value("FolderPerRoll", false).toBool();
    SaveAtOnce = settings.value("SaveAtOnce", false).toBool();
    settings.endGroup();
    // The controls are filled from the fields, so this comes after all of them have been read.
    ShowRoll();
    CheckDlgButton(this, IDC_DPI_1800, mode.Quality() == Quality1800);
    CheckDlgButton(this, IDC_DPI_3600, mode.Quality() == Quality3600);
    SetSaveFormat(options);
    UpdateQualityTooltips();
    Recalling = false;
}

// Writes the whole set each time, whichever choice changed, so the handlers need not say what they
// altered.
void CVistrelDlg::RememberChoices()
{
    if (Recalling)
        return;
    QSettings settings(ProfilePath(), QSettings::IniFormat);
    settings.beginGroup("Scan");
    const CScanModeControl& mode = Scan().ScanMode();
    settings.setValue("FilmType", NameOf(FilmTypes, mode.RememberedFilmType));
    settings.setValue("PhotoType", NameOf(PhotoTypes, mode.RememberedPhotoType));
    settings.setValue("Quality", NameOf(Qualities, mode.Quality()));
    settings.setValue("Format", NameOf(Formats, int(SaveFormat.Format)));
    settings.setValue("JpegQuality", SaveFormat.JpegQuality);
    settings.setValue("Roll", QString::fromStdString(Roll.Name));
    settings.setValue("NextFrame", Roll.NextFrame);
    settings.setValue("NamePattern", QString::fromStdString(NamePattern));
    settings.setValue("FolderPerRoll", FolderPerRoll);
    settings.setValue("SaveAtOnce", SaveAtOnce);
    settings.endGroup();
}
