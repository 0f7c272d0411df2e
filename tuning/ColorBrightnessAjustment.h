// CColorBrightnessAjustment: the small tool window with one brightness trackbar and three
// colour-balance trackbars (red, green, blue). Every movement goes to the scanner at once:
// brightness to the camera's brightness control, colour balance as the device's own colour
// matrix rescaled column by column and written back over its registers. Both are mirrored into
// the shared processing record, so stills see what the live picture shows.
//
// Built hidden from dialog template 180 and owned by the main window, which hands it the
// record's address right after creation. Each trackbar has a step button on either side and a
// value box: a value typed there takes effect when Enter is pressed or the box is left (a value
// that is no whole number in the range marks the box and changes nothing). Exit and the close
// box hide it (saving the gains); Esc, and Enter outside the value boxes, hide it without saving. User-interface thread only; the record is written
// under its lock, since the still processing reads it on the still pin's thread.
#pragma once

#include <QDialog>

#include "tuning/ColorMatrixRegisters.h"

class ITuningHost;
struct IAMVideoProcAmp;
class QLineEdit;
class QSlider;
class RawUtil;

// Control ids of template 180.
constexpr int IDC_CB_BRIGHTNESS = 1145;
constexpr int IDC_CB_BRIGHTNESS_VALUE = 1146;
constexpr int IDC_CB_RED = 1147;
constexpr int IDC_CB_RED_VALUE = 1148;
constexpr int IDC_CB_GREEN = 1149;
constexpr int IDC_CB_GREEN_VALUE = 1150;
constexpr int IDC_CB_BLUE = 1151;
constexpr int IDC_CB_BLUE_VALUE = 1152;
constexpr int IDC_CB_DEFAULT = 1154;
// The step buttons beside each trackbar: down, up; brightness, red, green, blue.
constexpr int IDC_CB_BRIGHTNESS_DOWN = 1160;
constexpr int IDC_CB_BRIGHTNESS_UP = 1161;
constexpr int IDC_CB_RED_DOWN = 1162;
constexpr int IDC_CB_RED_UP = 1163;
constexpr int IDC_CB_GREEN_DOWN = 1164;
constexpr int IDC_CB_GREEN_UP = 1165;
constexpr int IDC_CB_BLUE_DOWN = 1166;
constexpr int IDC_CB_BLUE_UP = 1167;
constexpr int IDC_CB_EXIT = 1025;

class CColorBrightnessAjustment : public QDialog {
    Q_OBJECT
public:
    // host may be null (no device: every device step stops quietly).
    explicit CColorBrightnessAjustment(ITuningHost* host, QWidget* parent = nullptr);
    ~CColorBrightnessAjustment() override;

    // Start-up, once DeviceMode is known: reads the camera's brightness, resets the gains to 0
    // and enables the trackbars the device can serve.
    void SyncFromDevice();
    // After every type selection: the device's colour matrix becomes the new base (nothing is
    // written; the gains apply to it at the next ApplyColorBalance).
    void ReadDeviceColorMatrix();
    // The camera's brightness, and on success the record's Brightness.
    void ApplyBrightness();
    // The base matrix scaled by the gains to the device (fifteen registers, then the commit)
    // and into the record's OutputColorMatrix. Reads the base first when none has been read;
    // does nothing while the device cannot tell its matrix.
    void ApplyColorBalance();
    // The three gains to the per-user settings (the registry key of string resource 125).
    void SaveGains();

    void OnDefault();  // 1154
    void OnExit();     // 1025
    // The standard OK handling: validate the edits; hidden when they are valid.
    void OnOK();
    // Moves the four values between members and edits; save: edits to members, validated.
    bool DoDataExchange(bool saveAndValidate);
    // The value typed into a trackbar's box: moved to when it is a whole number in the range,
    // else the box is marked. True when the box holds a good value.
    bool TakeTypedValue(QSlider* bar);
    // Whether a value box is marked as holding a bad value.
    bool IsMarked(int editId) const;

    RawUtil* m_pSettings = nullptr;  // the shared record, never owned
    int m_nBrightness = 0;
    int m_nRGain = 0, m_nGGain = 0, m_nBGain = 0;
    ColorMatrix m_BaseMatrix{};
    ColorMatrix m_BalancedMatrix{};
    bool m_bBaseRead = false;  // m_BaseMatrix holds a matrix read from the device

    QSlider* m_Brightness = nullptr;
    QSlider* m_RGain = nullptr;
    QSlider* m_GGain = nullptr;
    QSlider* m_BGain = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnHScroll(QSlider* bar);
    void Mark(QLineEdit* edit, bool bad, const QString& why);
    static void SetPos(QSlider* bar, int position);
    IAMVideoProcAmp* QueryProcAmp() const;  // referenced, or null

    ITuningHost* m_pHost;
};
