// CSetting: the engineering page of the raw processing. One modeless window (dialog template
// 142) that shows every parameter of the shared processing record as an edit, a trackbar, a
// check box or a radio button, lets the operator change them, and writes them all back into the
// record with "Set"; the next still picture is developed with them. Nothing goes to the device
// or to disk. Its upper left part is the gamma curve editor (SettingCurve.cpp): the RGB curve of
// 24 points or the Y curve of 18, as a drawn graph with draggable points, a grid of edits and a
// gamma value; "RGB Gamma" chooses which curve is shown, each kept in a store of its own.
//
// A value typed into a box is checked when the box is left and when "Set" is pressed: a box whose
// value is not taken is marked (its hint says why) and the rest go on; nothing interrupts typing.
//
// Owned by the main window, built hidden, given the record's address right after creation;
// closing only hides it. User-interface thread only; the record is read and written under its
// lock, since the still processing reads it on the still pin's thread.
#pragma once

#include <QDialog>
#include <QRect>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class QLineEdit;
class QSlider;
class RawUtil;
struct RawProcessSettings;

// Control ids of template 142 that the page's code names.
constexpr int IDC_GAMMA_ENABLE = 1035;
constexpr int IDC_YUV_CHANNEL_FIRST = 1036;  // 1036 .. 1039: YUV, Y, U, V
constexpr int IDC_GAMMA_VALUE = 1044;
constexpr int IDC_RESET = 1049;
constexpr int IDC_SET = 1050;
constexpr int IDC_GRID_FIRST = 1058;         // 1058 .. 1081, six rows of four
constexpr int IDC_GRID_RGB_ONLY = 1076;      // 1076 .. 1081: the RGB curve's last six points
constexpr int IDC_REVERSE_GAMMA = 1088;
constexpr int IDC_RGB_GAMMA = 1089;
constexpr int IDC_INPUT_MATRIX_FIRST = 1090;   // 1090 .. 1098
constexpr int IDC_OUTPUT_MATRIX_FIRST = 1099;  // 1099 .. 1107
constexpr int IDC_YEDGE_ENHANCE_EN = 1130;
constexpr int IDC_UVGAIN_EN = 1133;
constexpr int IDC_YUVPROC_ENABLE = 1138;
constexpr int IDC_GAMMA_SETTING_GROUP = 1139;
constexpr int IDC_GAMMA_VALUE_GROUP = 1140;
constexpr int IDC_OUT_GAMMA_GROUP = 1141;
constexpr int IDC_NEGATIVE_REVERSE_GAMMA = 1142;
constexpr int IDC_NEGATIVE_255_MINUS = 1143;

// Input levels at which the points of each curve are drawn and hit, and the RGB curve's base.
extern const int CurveXRgb[24];
extern const int CurveXY[18];
extern const int BaseCurveRgb[24];

class CSetting : public QDialog {
    Q_OBJECT
public:
    explicit CSetting(QWidget* parent = nullptr);
    ~CSetting() override;

    // The record into the controls (timer 1, after every type selection). Always returns to
    // the Y curve.
    void LoadFromSettings();
    // A record's values onto the page (the rest of LoadFromSettings).
    void LoadFromRecord(const RawProcessSettings& r);
    // "Set": the controls into the record, in the order of SetFieldOrder.
    void ApplyToSettings();
    // The output matrix recomputed from the input matrix, saturation and hue of the page.
    void UpdateOutputMatrix();
    // The record's OutputColorMatrix from its InputColorMatrix, Saturation and Hue: the Y row
    // unchanged, the U and V rows turned by the hue and scaled by the saturation.
    static void ComputeOutputMatrix(RawProcessSettings& record);

    // Members and controls (save: controls to members, with the validation messages; every
    // entry is read, the first one that fails is reported). Refreshing the controls also does
    // what their change handlers would: a changed parameter edit moves its trackbar, a changed
    // saturation, hue or input-matrix entry recomputes the output matrix. Returns false when an
    // entry failed.
    bool DoDataExchange(bool saveAndValidate);

    // ---- Gamma curve editor (SettingCurve.cpp) ----
    void StoreGridAsRgb();
    void StoreGridAsY();
    void ShowRgbCurve();
    void ShowYCurve();
    void SetGroupCaptions(bool rgb);
    void RegenerateCurve();  // the gamma value changed
    void OnRgbGamma();       // click on "RGB Gamma"
    // The 24 grid values (each edit read as a signed integer, low 8 bits) and back.
    std::array<int, 24> ReadGrid() const;
    void WriteGrid(const std::array<int, 24>& values);
    // Where a point of the shown curve is drawn (client pixels), and the area the graph covers.
    static QPoint CurvePointPosition(int level, int value) { return QPoint(23 + level, 286 - value); }
    static constexpr QRect CurveArea{19, 26, 264, 266};
    // How far from a point of the graph (pixels) a press or drag still takes hold of it.
    static constexpr int GrabRadius = 8;
    // The point of the shown curve nearest to a position within GrabRadius, or -1.
    int PointNear(const QPoint& cursor) const;

    // "Reset": the values the device loaded last (LoadFromSettings) back on the page and into
    // the record, as "Set" would write them. Disabled until the first load.
    void OnReset();
    // Whether an entry's box is marked as holding a value that is not taken.
    bool IsMarked(int id) const;

    // The record fields "Set" writes, in the order it writes them.
    struct SetField {
        const char* Name;
        void (*Copy)(const CSetting& page, RawProcessSettings& record);
    };
    static const std::vector<SetField>& SetFieldOrder();

    RawUtil* m_pSettings = nullptr;  // the shared record, never owned

signals:
    // "Set" or "Reset" has written the page into the record. The record's OutputColorMatrix is
    // then the page's, without the colour window's balance: the owner puts the balance back.
    void Applied();

public:
    // Parameters.
    int m_nBrightness = 0, m_nContrast = 0;
    double m_dSaturation = 0.0, m_dHue = 0.0;
    int m_nRGain = 0, m_nGGain = 0, m_nBGain = 0;
    int m_nROffset = 0, m_nGOffset = 0, m_nBOffset = 0;
    int m_nUVGain1 = 0, m_nUVGain2 = 0, m_nUVGain3 = 0, m_nUVGain4 = 0;
    int m_nYEdgeGain = 0, m_nYEdgeThd = 0, m_nYEdgeHB = 0, m_nYEdgeLB = 0;
    BYTE m_nYHB = 0, m_nYLB = 0;
    int m_nYEdgeEnhanceEn = 0, m_nUVGainEn = 0, m_nYUVProcEnable = 1;
    int m_nYuvChannel = 0;
    int m_nNegativeType = 0;
    int m_InputMatrix[9] = {};
    int m_OutputMatrix[9] = {};

    // The curve shown and the two stores.
    double m_dGamma = 0.0;
    int m_bGammaEnable = 0;
    int m_bReverseGamma = 0;
    BYTE m_RgbCurve[24] = {};
    BYTE m_YCurve[18] = {};
    double m_dRgbGamma = 1.0, m_dYGamma = 1.0;
    int m_bRgbGammaEnable = 0, m_bYGammaEnable = 0;
    int m_bRgbReverseGamma = 0;
    int m_nSelectedPoint = -1;
    // The gamma the shown points were last made from or shown with: typing only rebuilds them
    // for another value that is taken.
    double m_dCurveGamma = 0.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // An edit with its trackbar; exactly one of the member pointers is set.
    struct ParameterPair {
        int Edit, Bar;
        int BarMin, BarMax;
        int* IntMember;
        BYTE* ByteMember;
        double* DoubleMember;
        double ToPosition;  // position = member x ToPosition, truncated (doubles)
        double ToMember;    // member = position x ToMember (doubles)
    };
    // One entry of the data exchange.
    enum class ExchangeKind { Int, Byte, Double, Check };
    struct ExchangeEntry {
        int Id;
        ExchangeKind Kind;
        void* Member;
        bool Ranged;
        double Min, Max;
    };

    void BuildTables();
    void ConnectControls();
    void OnParameterEditChanged(const ParameterPair& pair);
    void OnParameterScrolled(const ParameterPair& pair);
    void OnYuvChannel(int channel);
    void SetBarFromMember(const ParameterPair& pair);
    void SetBarPos(int bar, int position);
    const ParameterPair* PairOfBar(int bar) const;
    const ParameterPair* PairOfEdit(int edit) const;
    void ShowRgbOnlyEdits(bool show);
    bool SaveEntry(const ExchangeEntry& entry, bool report);
    // "Enter <what> between <min> and <max>."
    static std::string RangeText(const char* what, const ExchangeEntry& entry);
    void DrawCurve(QPainter& painter);

    std::vector<ParameterPair> Pairs;
    std::vector<ExchangeEntry> Exchange;
    QLineEdit* Grid[24] = {};
    bool Refreshing = false;  // the controls are being rewritten from the members
    // Reading the controls marks the boxes whose values are not taken (a box that is left,
    // "Set"); while typing they are read without a mark.
    bool MarkBadEntries = false;
    void MarkEntry(QLineEdit* edit, const QString& why);
    void AddHints();
    // The record as the device loaded it, for Reset.
    std::unique_ptr<RawProcessSettings> Loaded;
};
