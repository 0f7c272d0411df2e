/*
 * Drives a tuning dialog whose gains, offsets, curves and colour matrix are edited as members and
 * then handed to a shared settings record. BuildTables ties controls to members, and the exchange
 * and trackbar code walks those tables. Typing goes from box to member to trackbar; scrolling goes
 * from trackbar to member to box; saturation, hue and input matrix changes also recalculate the
 * output matrix. Refreshing keeps text handlers quiet while the program rewrites boxes, and
 * MarkBadEntries decides whether a refused box is coloured. ApplyToSettings copies the members
 * into the record under SettingsLock; LoadFromSettings goes the other way and keeps a snapshot for
 * OnReset.
 */
#include "tuning/Setting.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"

namespace {

// Fifteen significant digits hide binary rounding noise: trackbar position 3 of the hue gives 3 *
// 0.1 = 0.30000000000000004, which is shown as 0.3.
QString FormatDouble(double value)
{
    return QString::number(value, 'g', 15);
}

// A double's value as an int position or entry, defined for every input.
int ToIntHeld(double value)
{
    // NaN passes through std::clamp unchanged, because its comparisons are false, and casting it
    // to int is undefined; so it is taken out first.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

// The limits go through FormatDouble, so whole numbers appear without decimals, as in "Enter an
// integer between -64 and 191."
std::string CSetting::RangeText(const char* what, const ExchangeEntry& e)
{
    return std::string("Enter ") + what + " between " + FormatDouble(e.Min).toStdString() + " and " +
        FormatDouble(e.Max).toStdString() + ".";
}

// A null signal and a null method cut every connection from the box to this object. That includes
// the lambdas, as they were connected with this as their context.
CSetting::~CSetting()
{
    // The boxes are destroyed with the QDialog base, after this object: a box losing its focus
    // then must not reach the handlers above, which use members already gone.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        disconnect(edit, nullptr, this, nullptr);
}

// The order matters: the controls must exist before they are looked up, the tables must be filled
// before the first exchange, and the signals are connected after the initial fill so that it does
// not run the handlers.
CSetting::CSetting(QWidget* parent) : QDialog(parent)
{
    BuildDialog(this, IDD_SETTING);
    // A box that is not found leaves a null in Grid, so code that walks the array tests each
    // pointer first.
    for (int i = 0; i < 24; ++i)
        Grid[i] = GetDlgItemAs<QLineEdit>(this, IDC_GRID_FIRST + i);
    BuildTables();

    // Dialog initialisation: controls from the members, trackbar ranges, Y wording, the
    // negative type "Reverse RGBGamma".
    DoDataExchange(false);
    WriteGrid({});  // the Y curve's construction values
    for (const ParameterPair& pair : Pairs)
        if (auto* bar = GetDlgItemAs<QSlider>(this, pair.Bar)) {
            const QSignalBlocker quiet(bar);
            bar->setRange(pair.BarMin, pair.BarMax);
            bar->setTickPosition(QSlider::NoTicks);
        }
    m_nSelectedPoint = -1;
    SetGroupCaptions(false);
    CheckDlgButton(this, IDC_NEGATIVE_REVERSE_GAMMA, true);
    m_nNegativeType = 0;
    ConnectControls();
    AddHints();
    // Moves over the graph arrive without a button too: a selected point follows them.
    setMouseTracking(true);
}

// Must run before ConnectControls and not again afterwards: the lambdas there hold references to
// the elements of Pairs and Exchange, so neither list may grow or be reordered once they are
// connected.
void CSetting::BuildTables()
{
    // For a plain integer pair the trackbar position is the value itself, hence both factors are
    // 1. Exactly one of the three member pointers of a pair is set, and the handlers choose the
    // type by testing which one it is.
    auto pair = [this](int edit, int bar, int min, int max, int* member) {
        Pairs.push_back({edit, bar, min, max, member, nullptr, nullptr, 1.0, 1.0});
    };
    pair(1040, 1045, -64, 64, &m_nBrightness);
    pair(1041, 1046, 0, 64, &m_nContrast);
    // Saturation moves in hundredths: position 150 stands for 1.5, and 0 to 800 covers 0 to 8.
    Pairs.push_back({1042, 1047, 0, 800, nullptr, nullptr, &m_dSaturation, 100.0, 0.01});
    // Hue moves in tenths of a degree: position 455 stands for 45.5, and -1800 to 1800 covers -180
    // to 180.
    Pairs.push_back({1043, 1048, -1800, 1800, nullptr, nullptr, &m_dHue, 10.0, 0.1});
    pair(1086, 1087, 0, 255, &m_nRGain);
    pair(1108, 1109, 0, 255, &m_nGGain);
    pair(1110, 1111, 0, 255, &m_nBGain);
    // An offset is held with a bias of 64 and the chain adds at most 127: -64..191 are the
    // values that each give another picture. A UV gain is one unsigned byte of the record.
    pair(1112, 1113, -64, 191, &m_nROffset);
    pair(1114, 1115, -64, 191, &m_nGOffset);
    pair(1116, 1117, -64, 191, &m_nBOffset);
    pair(1120, 1121, 0, 255, &m_nUVGain1);
    pair(1122, 1123, 0, 255, &m_nUVGain2);
    pair(1124, 1125, 0, 255, &m_nUVGain3);
    pair(1126, 1127, 0, 255, &m_nUVGain4);
    pair(1118, 1119, 0, 255, &m_nYEdgeGain);
    pair(1128, 1129, 0, 255, &m_nYEdgeThd);
    pair(1131, 1132, 0, 255, &m_nYEdgeHB);
    pair(1144, 1145, 0, 255, &m_nYEdgeLB);
    // These two members are BYTEs, so they use the byte pointer; the exchange then writes one byte
    // and leaves their neighbours alone.
    Pairs.push_back({1134, 1135, 0, 255, nullptr, &m_nYHB, nullptr, 1.0, 1.0});
    Pairs.push_back({1136, 1137, 0, 255, nullptr, &m_nYLB, nullptr, 1.0, 1.0});

    using K = ExchangeKind;
    // The member travels as void* and is cast back by kind: Int and Check to int, Byte to BYTE,
    // Double to double. A kind that does not match the member's real type would read or write the
    // wrong number of bytes.
    auto entry = [this](int id, K kind, void* member, bool ranged = false, double min = 0, double max = 0) {
        Exchange.push_back({id, kind, member, ranged, min, max});
    };
    entry(IDC_GAMMA_VALUE, K::Double, &m_dGamma, true, 0.0, 2.0);
    entry(IDC_GAMMA_ENABLE, K::Check, &m_bGammaEnable);
    entry(IDC_REVERSE_GAMMA, K::Check, &m_bReverseGamma);
    for (const ParameterPair& p : Pairs) {
        // The two double pairs are told apart by box id. Their limits are the trackbar ends in
        // member units, 800 * 0.01 = 8 and 1800 * 0.1 = 180, so a changed trackbar range needs a
        // change here too.
        if (p.DoubleMember)
            entry(p.Edit, K::Double, p.DoubleMember, true, p.Edit == 1042 ? 0.0 : -180.0, p.Edit == 1042 ? 8.0 : 180.0);
        else if (p.ByteMember)
            entry(p.Edit, K::Byte, p.ByteMember);
        else  // a value the trackbar cannot show would be clamped on its way to the record
            entry(p.Edit, K::Int, p.IntMember, true, p.BarMin, p.BarMax);
    }
    entry(IDC_YEDGE_ENHANCE_EN, K::Check, &m_nYEdgeEnhanceEn);
    entry(IDC_UVGAIN_EN, K::Check, &m_nUVGainEn);
    entry(IDC_YUVPROC_ENABLE, K::Check, &m_nYUVProcEnable);
    // The matrix entries carry no range, so any text that parses as an int is taken.
    // ComputeOutputMatrix must therefore cope with very large inputs.
    for (int i = 0; i < 9; ++i)
        entry(IDC_INPUT_MATRIX_FIRST + i, K::Int, &m_InputMatrix[i]);
    for (int i = 0; i < 9; ++i)
        entry(IDC_OUTPUT_MATRIX_FIRST + i, K::Int, &m_OutputMatrix[i]);
}

void CSetting::ConnectControls()
{
    for (const ParameterPair& pair : Pairs) {
        if (auto* edit = GetDlgItemAs<QLineEdit>(this, pair.Edit))
            connect(edit, &QLineEdit::textChanged, this, [this, &pair] {
                // Typing saves with MarkBadEntries off, so a half-typed value such as a lone minus
                // sign is not coloured before the box is left.
                if (!Refreshing)
                    OnParameterEditChanged(pair);
            });
        // No test of Refreshing is needed here: the program moves the trackbars through SetBarPos,
        // which blocks their signals, so this runs for the operator's own moves.
        if (auto* bar = GetDlgItemAs<QSlider>(this, pair.Bar))
            connect(bar, &QSlider::valueChanged, this, [this, &pair] { OnParameterScrolled(pair); });
    }
    // A box that is left (Tab, a click elsewhere, Enter) is checked and marked when its value is
    // not taken; a mark goes as soon as the box holds a value that is.
    for (const ExchangeEntry& e : Exchange) {
        auto* edit = GetDlgItemAs<QLineEdit>(this, e.Id);
        if (!edit)
            continue;
        // When the text is refused, the member keeps its last good value and the trackbar is set
        // back to that value, while the box stays marked.
        connect(edit, &QLineEdit::editingFinished, this, [this, &e, edit] {
            MarkBadEntries = true;
            SaveEntry(e, true);
            MarkBadEntries = false;
            // Clearing the modified flag lets the next refresh rewrite this box even if it still
            // has the focus, as it does after Enter.
            edit->setModified(false);
            if (const ParameterPair* pair = PairOfEdit(e.Id))
                SetBarFromMember(*pair);
        });
        connect(edit, &QLineEdit::textChanged, this, [this, &e] {
            // The silent save is the test. Only when it succeeds does the second, reporting save
            // run, and that one clears the mark; a text that is still bad keeps its mark and
            // message unchanged while it is being typed.
            if (!Refreshing && IsMarked(e.Id) && SaveEntry(e, false)) {
                MarkBadEntries = true;
                SaveEntry(e, true);
                MarkBadEntries = false;
            }
        });
    }
    if (auto* reset = GetDlgItemAs<QAbstractButton>(this, IDC_RESET))
        connect(reset, &QAbstractButton::clicked, this, &CSetting::OnReset);
    for (int i = 0; i < 9; ++i)
        if (auto* edit = GetDlgItemAs<QLineEdit>(this, IDC_INPUT_MATRIX_FIRST + i))
            connect(edit, &QLineEdit::textChanged, this, [this] {
                // Cells rewritten by the program are skipped here; DoDataExchange notes them and
                // recalculates once at its end instead of once per cell.
                if (!Refreshing)
                    UpdateOutputMatrix();
            });
    if (auto* gamma = GetDlgItemAs<QLineEdit>(this, IDC_GAMMA_VALUE))
        connect(gamma, &QLineEdit::textChanged, this, [this] {
            // Only a new value typed by the operator regenerates the curve: showing a curve's
            // own stored gamma must not replace the curve that is shown with it.
            if (!Refreshing)
                RegenerateCurve();
        });
    // Typing in a grid box only repaints the curve. ApplyToSettings has the grid stored before it
    // copies the curves to the record.
    for (QLineEdit* edit : Grid)
        if (edit)
            connect(edit, &QLineEdit::textChanged, this, [this] { update(CurveArea); });
    // The index is captured by value, as the loop variable is gone by the time a button is
    // clicked.
    for (int i = 0; i < 4; ++i)
        if (auto* radio = GetDlgItemAs<QAbstractButton>(this, IDC_YUV_CHANNEL_FIRST + i))
            connect(radio, &QAbstractButton::clicked, this, [this, i] { OnYuvChannel(i); });
    if (auto* rgb = GetDlgItemAs<QAbstractButton>(this, IDC_RGB_GAMMA))
        connect(rgb, &QAbstractButton::clicked, this, &CSetting::OnRgbGamma);
    if (auto* set = GetDlgItemAs<QAbstractButton>(this, IDC_SET))
        connect(set, &QAbstractButton::clicked, this, &CSetting::ApplyToSettings);
}

// ---- Data exchange ----

bool CSetting::SaveEntry(const ExchangeEntry& e, bool report)
{
    // False is returned only for a box whose text is refused, and its member is then left
    // untouched. A missing control, or one of another type, counts as success, so it cannot make
    // the whole page invalid.
    QWidget* control = GetDlgItem(this, e.Id);
    if (e.Kind == ExchangeKind::Check) {
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            *static_cast<int*>(e.Member) = button->isChecked() ? 1 : 0;
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit)
        return true;
    const QString text = edit->text().trimmed();
    bool ok = false;
    // Always returns false, so a caller can return its result directly. The message is shown only
    // when both the caller and MarkBadEntries ask for it.
    auto fail = [this, edit, report](const std::string& message) {
        if (report && MarkBadEntries)
            MarkEntry(edit, QString::fromStdString(message));
        return false;
    };
    if (report && MarkBadEntries)
        MarkEntry(edit, QString());  // cleared here, set again below when the value is not taken
    switch (e.Kind) {
    case ExchangeKind::Int: {
        // Empty text, a fraction such as "1.5" and a number too large for an int all leave ok
        // false.
        const int value = text.toInt(&ok);
        if (!ok)
            return fail(e.Ranged ? RangeText("an integer", e) : "Enter an integer.");
        if (e.Ranged && (value < e.Min || value > e.Max))
            return fail(RangeText("an integer", e));
        *static_cast<int*>(e.Member) = value;
        return true;
    }
    case ExchangeKind::Byte: {
        // Read as an int first, so that 256 is refused instead of wrapping to 0 in the cast.
        const int value = text.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return fail("Enter an integer between 0 and 255.");
        *static_cast<BYTE*>(e.Member) = static_cast<BYTE>(value);
        return true;
    }
    case ExchangeKind::Double: {
        const double value = text.toDouble(&ok);
        // NaN has to be stopped here: both comparisons of the range test below are false for it,
        // so it would be stored as if it were in range.
        if (!ok || !std::isfinite(value))
            return fail("Enter a number.");
        if (e.Ranged && (value < e.Min || value > e.Max))
            return fail(RangeText("a number", e));
        *static_cast<double*>(e.Member) = value;
        return true;
    }
    case ExchangeKind::Check:
        break;
    }
    return true;
}

bool CSetting::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // Every entry is read, so one bad entry does not keep the others from their members;
        // the first one is reported.
        bool valid = true;
        // SaveEntry stands to the left of && on purpose: the other way round, the first failure
        // would short-circuit and the remaining entries would not be read.
        for (const ExchangeEntry& e : Exchange)
            valid = SaveEntry(e, true) && valid;
        return valid;
    }

    // Rewrite the controls; the handlers of the edits whose text changes run afterwards, once
    // every control shows its member (a handler that read the controls half way would take the
    // old texts of the rest back into their members).
    std::vector<int> changed;
    {
        // Only the outermost refresh may clear the flag and do the follow-up work. A nested one
        // leaves the flag set and returns early, so the handlers stay quiet until the outer loop
        // is done.
        const bool outer = !Refreshing;
        Refreshing = true;
        for (const ExchangeEntry& e : Exchange) {
            QWidget* control = GetDlgItem(this, e.Id);
            if (e.Kind == ExchangeKind::Check) {
                if (auto* button = qobject_cast<QAbstractButton*>(control))
                    button->setChecked(*static_cast<int*>(e.Member) != 0);
                continue;
            }
            auto* edit = qobject_cast<QLineEdit*>(control);
            if (!edit)
                continue;
            // The box being typed in keeps what is typed; it is read when it is left.
            if (edit->hasFocus() && edit->isModified())
                continue;
            QString text;
            switch (e.Kind) {
            case ExchangeKind::Int: text = QString::number(*static_cast<int*>(e.Member)); break;
            case ExchangeKind::Byte: text = QString::number(*static_cast<BYTE*>(e.Member)); break;
            case ExchangeKind::Double: text = FormatDouble(*static_cast<double*>(e.Member)); break;
            case ExchangeKind::Check: break;
            }
            // Equal text is left alone, because setText would move the cursor and drop the undo
            // history. The list of changed ids also decides what is recalculated below.
            if (edit->text() != text) {
                edit->setText(text);
                changed.push_back(e.Id);
            }
            MarkEntry(edit, QString());  // a member's own value is always taken
        }
        if (outer)
            Refreshing = false;
        else
            return true;
    }
    bool recompute = false;
    // The text handlers were silent during the rewrite, so their work is done here: trackbars
    // follow their boxes, and the ids that feed the output matrix ask for a recalculation.
    for (int id : changed) {
        for (const ParameterPair& pair : Pairs)
            if (pair.Edit == id)
                SetBarFromMember(pair);
        recompute = recompute || id == 1042 || id == 1043 ||
                    (id >= IDC_INPUT_MATRIX_FIRST && id < IDC_INPUT_MATRIX_FIRST + 9);
    }
    // This calls back into DoDataExchange, but the recursion ends: by then the saturation, hue and
    // input boxes already show their members, so the second refresh changes only output cells,
    // which do not set recompute.
    if (recompute)
        UpdateOutputMatrix();
    return true;
}

// ---- Parameter handlers ----

void CSetting::SetBarPos(int bar, int position)
{
    if (auto* slider = GetDlgItemAs<QSlider>(this, bar)) {
        const QSignalBlocker quiet(slider);  // a position set by the program is no scroll
        slider->setValue(position);         // outside the range: the nearest end
    }
}

// Converts the member to trackbar units: a saturation of 1.5 gives 1.5 * 100 = 150. ToIntHeld
// keeps a huge value from overflowing the int before the slider limits it to its range.
void CSetting::SetBarFromMember(const ParameterPair& pair)
{
    int position = 0;
    if (pair.IntMember)
        position = *pair.IntMember;
    else if (pair.ByteMember)
        position = *pair.ByteMember;
    else
        position = ToIntHeld(*pair.DoubleMember * pair.ToPosition);
    SetBarPos(pair.Bar, position);
}

// Null is a normal answer: the gamma value and the matrix cells have boxes but no trackbar. The
// pointer refers into Pairs and is valid as long as that list is not changed.
const CSetting::ParameterPair* CSetting::PairOfEdit(int edit) const
{
    for (const ParameterPair& pair : Pairs)
        if (pair.Edit == edit)
            return &pair;
    return nullptr;
}

const CSetting::ParameterPair* CSetting::PairOfBar(int bar) const
{
    for (const ParameterPair& pair : Pairs)
        if (pair.Bar == bar)
            return &pair;
    return nullptr;
}

// Reads all the boxes, not just the one that changed. While the typed text is refused the member
// keeps its last good value, and the trackbar stays there as well.
void CSetting::OnParameterEditChanged(const ParameterPair& pair)
{
    DoDataExchange(true);
    SetBarFromMember(pair);
    if (pair.DoubleMember)
        UpdateOutputMatrix();
}

void CSetting::OnParameterScrolled(const ParameterPair& pair)
{
    auto* bar = GetDlgItemAs<QSlider>(this, pair.Bar);
    if (!bar)
        return;
    // No range check is needed, as the slider was given the same limits that the box is checked
    // against.
    const int position = bar->value();
    if (pair.IntMember)
        *pair.IntMember = position;
    else if (pair.ByteMember)
        *pair.ByteMember = static_cast<BYTE>(position & 0xFF);
    else
        *pair.DoubleMember = position * pair.ToMember;
    if (pair.DoubleMember) {
        // The new value must be in its box before UpdateOutputMatrix runs, because that starts by
        // reading every box back: with the old text still shown, the scrolled value would be
        // overwritten at once.
        DoDataExchange(false);
        UpdateOutputMatrix();
    }
    DoDataExchange(false);
}

// Takes 0 to 3 from the four radio buttons. The choice is kept in the member and reaches the
// record with the next ApplyToSettings.
void CSetting::OnYuvChannel(int channel)
{
    m_nYuvChannel = channel;
}

// ---- The output matrix ----

void CSetting::ComputeOutputMatrix(RawProcessSettings& record)
{
    // Leaves row 0 as it is, and rotates rows 1 and 2 into each other by the hue while scaling
    // them by the saturation. With saturation 1 and hue 0 the output equals the input; with hue
    // 90, theta is -90 degrees, so new row 1 is minus old row 2 and new row 2 is old row 1.
    const double s = record.Saturation;
    const double theta = -record.Hue * 3.1415926 / 180.0;
    const double a[3][3] = {{1.0, 0.0, 0.0},
                            {0.0, s * std::cos(theta), s * std::sin(theta)},
                            {0.0, -s * std::sin(theta), s * std::cos(theta)}};
    double m[3][3];
    // Matrix entries are in units of 1/64, so 64 stands for 1.0; the result is scaled back by 64
    // below.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = record.InputColorMatrix[r * 3 + c] / 64.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double v = a[r][0] * m[0][c] + a[r][1] * m[1][c] + a[r][2] * m[2][c];
            // Rounds to the nearest integer with halves going up: 10.5 gives 11 and -10.5 gives
            // -10. The input cells are unbounded, so the product may exceed an int, and ToIntHeld
            // then stops it at the limit.
            record.OutputColorMatrix[r * 3 + c] = ToIntHeld(std::floor(v * 64.0 + 0.5));
        }
}

void CSetting::UpdateOutputMatrix()
{
    // The boxes are read first, so a member changed by code must already be shown or it is lost
    // here. The work is done on a scratch record, so the shared one is neither read nor locked,
    // and output entries typed by hand are replaced by the calculated ones.
    DoDataExchange(true);
    RawUtil scratch;
    scratch.Saturation = m_dSaturation;
    scratch.Hue = m_dHue;
    std::copy(std::begin(m_InputMatrix), std::end(m_InputMatrix), scratch.InputColorMatrix);
    scratch.UseStandardYuvMatrix = 0;  // derive from the input matrix
    ComputeOutputMatrix(scratch);
    std::copy(std::begin(scratch.OutputColorMatrix), std::end(scratch.OutputColorMatrix), m_OutputMatrix);
    DoDataExchange(false);
}

// ---- Set and load ----

const std::vector<CSetting::SetField>& CSetting::SetFieldOrder()
{
    using R = RawProcessSettings;
    using P = CSetting;
    // Built once, on the first call. Each item names a record field and copies it from the dialog;
    // ApplyToSettings runs them in this order. The casts to BYTE lose nothing for typed values, as
    // those boxes accept only 0 to 255. A new record field needs an item here and a matching line
    // in LoadFromRecord.
    static const std::vector<SetField> order = {
        {"RgbGammaValue", [](const P& p, R& r) { r.RgbGammaValue = p.m_dRgbGamma; }},
        {"YGammaValue", [](const P& p, R& r) { r.YGammaValue = p.m_dYGamma; }},
        {"RgbGammaEnable", [](const P& p, R& r) { r.RgbGammaEnable = p.m_bRgbGammaEnable; }},
        {"YGammaEnable", [](const P& p, R& r) { r.YGammaEnable = p.m_bYGammaEnable; }},
        {"YEdgeEnhanceEn", [](const P& p, R& r) { r.YEdgeEnhanceEn = p.m_nYEdgeEnhanceEn; }},
        {"UVGainEn", [](const P& p, R& r) { r.UVGainEn = p.m_nUVGainEn; }},
        {"RGBGammaCurve", [](const P& p, R& r) { std::memcpy(r.RGBGammaCurve, p.m_RgbCurve, 24); }},
        {"YGammaCurve", [](const P& p, R& r) { std::memcpy(r.YGammaCurve, p.m_YCurve, 18); }},
        {"Brightness", [](const P& p, R& r) { r.Brightness = p.m_nBrightness; }},
        {"Contrast", [](const P& p, R& r) { r.Contrast = p.m_nContrast; }},
        {"Saturation", [](const P& p, R& r) { r.Saturation = p.m_dSaturation; }},
        {"Hue", [](const P& p, R& r) { r.Hue = p.m_dHue; }},
        {"YEdgeGain", [](const P& p, R& r) { r.YEdgeGain = p.m_nYEdgeGain; }},
        {"YEdgeHB", [](const P& p, R& r) { r.YEdgeHB = static_cast<BYTE>(p.m_nYEdgeHB); }},
        {"YEdgeLB", [](const P& p, R& r) { r.YEdgeLB = static_cast<BYTE>(p.m_nYEdgeLB); }},
        {"YEdgeThd", [](const P& p, R& r) { r.YEdgeThd = static_cast<BYTE>(p.m_nYEdgeThd); }},
        {"RGain", [](const P& p, R& r) { r.RGain = p.m_nRGain; }},
        {"GGain", [](const P& p, R& r) { r.GGain = p.m_nGGain; }},
        {"BGain", [](const P& p, R& r) { r.BGain = p.m_nBGain; }},
        {"ROffset", [](const P& p, R& r) { r.ROffset = p.m_nROffset; }},
        {"GOffset", [](const P& p, R& r) { r.GOffset = p.m_nGOffset; }},
        {"BOffset", [](const P& p, R& r) { r.BOffset = p.m_nBOffset; }},
        {"UVGain1", [](const P& p, R& r) { r.UVGain1 = static_cast<BYTE>(p.m_nUVGain1); }},
        {"UVGain2", [](const P& p, R& r) { r.UVGain2 = static_cast<BYTE>(p.m_nUVGain2); }},
        {"UVGain3", [](const P& p, R& r) { r.UVGain3 = static_cast<BYTE>(p.m_nUVGain3); }},
        {"UVGain4", [](const P& p, R& r) { r.UVGain4 = static_cast<BYTE>(p.m_nUVGain4); }},
        {"YUVDisplayChannel", [](const P& p, R& r) { r.YUVDisplayChannel = p.m_nYuvChannel; }},
        {"InputColorMatrix", [](const P& p, R& r) { std::copy_n(p.m_InputMatrix, 9, r.InputColorMatrix); }},
        {"OutputColorMatrix", [](const P& p, R& r) { std::copy_n(p.m_OutputMatrix, 9, r.OutputColorMatrix); }},
        {"YHB", [](const P& p, R& r) { r.YHB = p.m_nYHB; }},
        {"YLB", [](const P& p, R& r) { r.YLB = p.m_nYLB; }},
        {"YUVProcEnable", [](const P& p, R& r) { r.YUVProcEnable = p.m_nYUVProcEnable; }},
        {"NegativeImplementationType", [](const P& p, R& r) { r.NegativeImplementationType = p.m_nNegativeType; }},
    };
    return order;
}

void CSetting::ApplyToSettings()
{
    // Without a record, a build with asserts disabled still takes the controls into the members
    // and then returns before the lock, without emitting Applied.
    assert(m_pSettings);
    // 1. The controls into the members. A box whose value is not taken is marked and keeps the
    // value it had; the others go on, and the first marked box gets the focus.
    MarkBadEntries = true;
    // A refused box does not stop the copy: its member still holds the last good value, and that
    // value goes into the record.
    const bool valid = DoDataExchange(true);
    MarkBadEntries = false;
    if (!valid)
        for (const ExchangeEntry& e : Exchange)
            if (IsMarked(e.Id)) {
                GetDlgItem(this, e.Id)->setFocus();
                break;
            }
    // 2. The shown curve into its store.
    if (IsDlgButtonChecked(this, IDC_RGB_GAMMA))
        StoreGridAsRgb();
    else
        StoreGridAsY();
    // 3. The negative type.
    m_nNegativeType = IsDlgButtonChecked(this, IDC_NEGATIVE_REVERSE_GAMMA) ? 0 : 1;
    // 4. The members into the record, all under one hold of its lock: a still starting now is
    // developed either with all of the old values or with all of the new ones.
    if (!m_pSettings)
        return;
    {
        // The copiers read members only, never controls, so the boxes, the grid and the negative
        // type must all have been taken over before this point; the lock is then held just for
        // plain copies.
        std::lock_guard<std::mutex> guard(m_pSettings->SettingsLock);
        for (const SetField& field : SetFieldOrder())
            field.Copy(*this, *m_pSettings);
    }
    // Emitted after the guard has ended, so a directly connected slot can lock SettingsLock
    // itself; std::mutex is not recursive, and it would deadlock inside the block.
    emit Applied();
}

void CSetting::LoadFromSettings()
{
    assert(m_pSettings);
    if (!m_pSettings)
        return;
    // The record is copied under the lock and the dialog is filled from the copy, so slow widget
    // work does not hold up others who need the lock.
    RawProcessSettings r;
    {
        std::lock_guard<std::mutex> guard(m_pSettings->SettingsLock);
        r = *m_pSettings;
    }
    // The snapshot OnReset goes back to. Each load replaces it, while ApplyToSettings leaves it
    // alone, so a reset undoes every Set since the last load.
    Loaded = std::make_unique<RawProcessSettings>(r);
    if (QWidget* reset = GetDlgItem(this, IDC_RESET))
        reset->setEnabled(true);
    LoadFromRecord(r);
}

// Fills the members from the record, then the controls from the members. A member set here must be
// followed by a refresh before anything saves, since a save reads all the boxes and would put the
// old text back into it.
void CSetting::LoadFromRecord(const RawProcessSettings& r)
{
    // 1. The channel gains and offsets.
    m_nRGain = r.RGain;
    m_nGGain = r.GGain;
    m_nBGain = r.BGain;
    m_nROffset = r.ROffset;
    m_nGOffset = r.GOffset;
    m_nBOffset = r.BOffset;
    // 2. The RGB store, the colour killer and the negative type.
    m_bRgbGammaEnable = r.RgbGammaEnable;
    m_dRgbGamma = r.RgbGammaValue;
    m_bRgbReverseGamma = r.ReverseGamma;
    std::memcpy(m_RgbCurve, r.RGBGammaCurve, 24);
    m_nYHB = r.YHB;
    m_nYLB = r.YLB;
    m_nNegativeType = r.NegativeImplementationType;
    // Shows the values of steps 1 and 2 now. The members of step 3 still hold their old values, so
    // their boxes are rewritten by the second refresh.
    DoDataExchange(false);
    // 3. The Y store and the YUV stage.
    m_bYGammaEnable = r.YGammaEnable;
    m_dYGamma = r.YGammaValue;
    m_nYEdgeEnhanceEn = r.YEdgeEnhanceEn;
    m_nUVGainEn = r.UVGainEn;
    std::memcpy(m_YCurve, r.YGammaCurve, 18);
    m_nBrightness = r.Brightness;
    m_nContrast = r.Contrast;
    m_dSaturation = r.Saturation;
    m_dHue = r.Hue;
    m_nYEdgeGain = r.YEdgeGain;
    m_nYEdgeHB = r.YEdgeHB;
    m_nYEdgeLB = r.YEdgeLB;
    m_nYEdgeThd = r.YEdgeThd;
    m_nUVGain1 = r.UVGain1;
    m_nUVGain2 = r.UVGain2;
    m_nUVGain3 = r.UVGain3;
    m_nUVGain4 = r.UVGain4;
    m_nYuvChannel = r.YUVDisplayChannel;
    std::copy_n(r.InputColorMatrix, 9, m_InputMatrix);
    std::copy_n(r.OutputColorMatrix, 9, m_OutputMatrix);
    m_nYUVProcEnable = r.YUVProcEnable;
    DoDataExchange(false);
    // 4. The six trackbars of "Raw Data Process".
    for (const ParameterPair& pair : Pairs)
        if (pair.Edit == 1086 || (pair.Edit >= 1108 && pair.Edit <= 1116))
            SetBarFromMember(pair);
    // 5. Back to the Y curve, as unchecking "RGB Gamma" does, without storing the grid.
    CheckDlgButton(this, IDC_RGB_GAMMA, false);
    ShowYCurve();
    ShowRgbOnlyEdits(false);
    SetGroupCaptions(false);
    // 6. The negative type's radio button.
    CheckDlgButton(this, IDC_NEGATIVE_REVERSE_GAMMA, m_nNegativeType == 0);
    CheckDlgButton(this, IDC_NEGATIVE_255_MINUS, m_nNegativeType == 1);
    // 7.
    DoDataExchange(false);
    update();
}

void CSetting::OnReset()
{
    // Before the first load there is no snapshot, and the click does nothing.
    if (!Loaded)
        return;
    const RawProcessSettings loaded = *Loaded;
    LoadFromRecord(loaded);
    // Makes the reset take effect at once: the controls just rewritten are read back, the loaded
    // values go into the record and Applied is emitted, without the operator pressing Set.
    ApplyToSettings();
}

// ---- Marks and hints ----

namespace {
// Both are dynamic properties kept on the box itself, so the mark and the hint need no separate
// table and last as long as the control.
const char* const BadValueProperty = "badValue";
const char* const HintProperty = "hint";
}  // namespace

// An empty reason clears the mark; any other text sets it and becomes the tool tip.
void CSetting::MarkEntry(QLineEdit* edit, const QString& why)
{
    const bool bad = !why.isEmpty();
    // Each refresh calls this for the boxes it writes, so an unchanged state returns before the
    // palette is touched. A marked box that now fails for a different reason goes on, to get the
    // new message.
    if (edit->property(BadValueProperty).toBool() == bad && (!bad || edit->toolTip() == why))
        return;
    edit->setProperty(BadValueProperty, bad);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, bad ? QColor(255, 205, 205) : palette().color(QPalette::Base));
    edit->setPalette(p);
    // The reason takes the place of the hint while the box is marked; clearing it brings back the
    // hint AddHints stored, or an empty tool tip if there is none.
    edit->setToolTip(bad ? why : edit->property(HintProperty).toString());
}

// Entries that are not text boxes, such as the check boxes, give false, so ApplyToSettings can ask
// this for every id in Exchange.
bool CSetting::IsMarked(int id) const
{
    const auto* edit = GetDlgItemAs<QLineEdit>(this, id);
    return edit && edit->property(BadValueProperty).toBool();
}

// Must run after BuildTables, as the trackbars are found through Pairs. The ranges in these texts
// are written out by hand, so a limit changed in BuildTables has to be changed here as well.
void CSetting::AddHints()
{
    const struct {
        int id;
        const char* hint;
    } hints[] = {
        {IDC_GAMMA_VALUE, "Gamma of the shown curve, 0 to 2: typing a value redraws every point"},
        {IDC_GAMMA_ENABLE, "Apply the shown curve"},
        {IDC_RGB_GAMMA, "Show and edit the RGB curve (24 points) instead of the Y curve (18 points)"},
        {1040, "Brightness added to Y, -64 to 64"},
        {1041, "Contrast of Y, 0 to 64"},
        {1042, "Saturation, 0 to 8"},
        {1043, "Hue in degrees, -180 to 180"},
        {1086, "Red gain of the raw data, 0 to 255"},
        {1108, "Green gain of the raw data, 0 to 255"},
        {1110, "Blue gain of the raw data, 0 to 255"},
        {1112, "Red offset of the raw data, -64 to 191 (64: none)"},
        {1114, "Green offset of the raw data, -64 to 191 (64: none)"},
        {1116, "Blue offset of the raw data, -64 to 191 (64: none)"},
        {IDC_UVGAIN_EN, "Apply the four UV gains"},
        {1120, "UV gain 1, 0 to 255 in 1/64: how much of U goes into the new U (64: all of it)"},
        {1122, "UV gain 2, 0 to 255 in 1/64: how much of V goes into the new U"},
        {1124, "UV gain 3, 0 to 255 in 1/64: how much of U goes into the new V"},
        {1126, "UV gain 4, 0 to 255 in 1/64: how much of V goes into the new V (64: all of it)"},
        {IDC_YEDGE_ENHANCE_EN, "Sharpen the edges of Y"},
        {1118, "Strength of the edge enhancement, 0 to 255"},
        {1128, "Edge threshold: edges weaker than this are left alone, 0 to 255"},
        {1131, "The device's upper edge band limit, 0 to 255 (the stills developed here do not use it)"},
        {1144, "The device's lower edge band limit, 0 to 255 (the stills developed here do not use it)"},
        {1134, "The device's colour killer, upper bound, 0 to 255 (the stills developed here do not use it)"},
        {1136, "The device's colour killer, lower bound, 0 to 255 (the stills developed here do not use it)"},
        {IDC_YUVPROC_ENABLE, "Unchecked: the raw picture without any YUV processing"},
        {IDC_RESET, "Put back the values the device loaded and use them for the next still"},
        {IDC_SET, "Use the values of this page for the next still"},
    };
    for (const auto& h : hints) {
        QWidget* control = GetDlgItem(this, h.id);
        if (!control)
            continue;
        // Stored as well as shown, because a mark overwrites the tool tip and MarkEntry needs the
        // original text to restore it.
        control->setProperty(HintProperty, QString::fromUtf8(h.hint));
        control->setToolTip(QString::fromUtf8(h.hint));
        // The trackbar gets the same hint. It is never marked, so it needs no stored copy.
        if (const ParameterPair* pair = PairOfEdit(h.id))
            if (QWidget* bar = GetDlgItem(this, pair->Bar))
                bar->setToolTip(QString::fromUtf8(h.hint));
    }
}
