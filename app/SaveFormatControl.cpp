// The file format beside "Scan Quality": combo box 1160 (JPEG, PNG, TIFF) and the JPEG quality
// in spin box 1161. User-interface thread.
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/VistrelDlg.h"
#include "resources/DialogBuilder.h"

namespace {

// The position here is the combo box index, so the order must match the box's entries: index 1 is
// PNG. A further format needs its entry here and a higher limit wherever 3 is tested.
constexpr OutputFormat FormatOfIndex[3] = {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff};

// A format that is not in the table is shown as the first entry, JPEG.
int IndexOfFormat(OutputFormat format)
{
    for (int i = 0; i < 3; ++i)
        if (FormatOfIndex[i] == format)
            return i;
    return 0;
}

}  // namespace

void CVistrelDlg::SetUpFormatControls()
{
    auto* format = GetDlgItemAs<QComboBox>(this, IDC_FILE_FORMAT);
    auto* quality = GetDlgItemAs<QSpinBox>(this, IDC_JPEG_QUALITY);
    if (!format || !quality)
        return;
    format->setToolTip("The file format of saved pictures:\n"
                       "JPEG: small files, slightly lossy, at the quality beside (75 by default);\n"
                       "PNG or TIFF: lossless 8-bit RGB, several times larger.");
    // Set before any value is shown: a spin box limits values to its range, and Qt's default of 0
    // to 99 would turn 100 into 99.
    quality->setRange(1, 100);
    quality->setToolTip("JPEG quality, 1 to 100: higher keeps finer detail in larger files (75 by default; 90 to "
                        "100 for an archive).");
    quality->setAccessibleName("JPEG quality");
    format->setAccessibleName("File format");
    connect(format, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnFormatControlsChanged(); });
    connect(quality, qOverload<int>(&QSpinBox::valueChanged), this, [this] { OnFormatControlsChanged(); });
    SetSaveFormat(SaveFormat);
}

// Takes the options over and shows them. SaveFormat is set before the controls are looked up, so
// it holds even when they are missing.
void CVistrelDlg::SetSaveFormat(const SaveOptions& options)
{
    SaveFormat = options;
    if (SaveFormat.JpegQuality < 1 || SaveFormat.JpegQuality > 100)
        SaveFormat.JpegQuality = SaveOptions{}.JpegQuality;
    auto* format = GetDlgItemAs<QComboBox>(this, IDC_FILE_FORMAT);
    auto* quality = GetDlgItemAs<QSpinBox>(this, IDC_JPEG_QUALITY);
    if (!format || !quality)
        return;
    // Without the blockers a changed index would run OnFormatControlsChanged at once, which would
    // copy the old number in the quality box over the JpegQuality just taken.
    const QSignalBlocker formatQuiet(format), qualityQuiet(quality);
    format->setCurrentIndex(IndexOfFormat(SaveFormat.Format));
    quality->setValue(SaveFormat.JpegQuality);
    quality->setEnabled(SaveFormat.Format == OutputFormat::Jpeg);
}

void CVistrelDlg::OnFormatControlsChanged()
{
    EndRunSummary();
    auto* format = GetDlgItemAs<QComboBox>(this, IDC_FILE_FORMAT);
    auto* quality = GetDlgItemAs<QSpinBox>(this, IDC_JPEG_QUALITY);
    if (!format || !quality)
        return;
    const int index = format->currentIndex();
    // The index is -1 when nothing is selected; that counts as JPEG.
    SaveFormat.Format = index >= 0 && index < 3 ? FormatOfIndex[index] : OutputFormat::Jpeg;
    // Kept for PNG and TIFF too, so the number is still there when the user goes back to JPEG.
    SaveFormat.JpegQuality = quality->value();
    quality->setEnabled(SaveFormat.Format == OutputFormat::Jpeg);
    RememberChoices();
}
