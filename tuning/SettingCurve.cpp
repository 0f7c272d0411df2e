// The gamma curve editor of the settings page: the graph, dragging its points, the grid of
// edits, the gamma value that regenerates the points, and the two curve stores.
#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "tuning/Setting.h"

const int CurveXRgb[24] = {0,   4,   8,   16,  24,  32,  48,  64,  80,  96,  112, 128,
                           144, 160, 176, 184, 192, 200, 208, 216, 224, 232, 240, 255};
const int CurveXY[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 255};
const int BaseCurveRgb[24] = {0,   5,   16,  42,  60,  78,  104, 125, 142, 154, 164, 174,
                              181, 189, 197, 203, 206, 210, 217, 225, 231, 239, 246, 255};

namespace {

// The shown curve's points: their input levels and how many there are.
struct ShownCurve {
    const int* Levels;
    int Count;
};

ShownCurve CurveShown(const QWidget* page)
{
    return IsDlgButtonChecked(page, IDC_RGB_GAMMA) ? ShownCurve{CurveXRgb, 24} : ShownCurve{CurveXY, 18};
}

}  // namespace

std::array<int, 24> CSetting::ReadGrid() const
{
    std::array<int, 24> values{};
    for (int i = 0; i < 24; ++i) {
        bool ok = false;
        const int v = Grid[i] ? Grid[i]->text().trimmed().toInt(&ok) : 0;
        values[i] = (ok ? v : 0) & 0xFF;
    }
    return values;
}

void CSetting::WriteGrid(const std::array<int, 24>& values)
{
    for (int i = 0; i < 24; ++i) {
        const QString text = QString::number(values[i] & 0xFF);
        if (Grid[i] && Grid[i]->text() != text)
            Grid[i]->setText(text);
    }
}

void CSetting::StoreGridAsRgb()
{
    const auto grid = ReadGrid();
    m_dRgbGamma = m_dGamma;
    m_bRgbGammaEnable = m_bGammaEnable;
    m_bRgbReverseGamma = m_bReverseGamma;
    for (int i = 0; i < 24; ++i)
        m_RgbCurve[i] = static_cast<BYTE>(grid[i]);
}

void CSetting::StoreGridAsY()
{
    const auto grid = ReadGrid();
    m_dYGamma = m_dGamma;
    m_bYGammaEnable = m_bGammaEnable;
    for (int i = 0; i < 18; ++i)
        m_YCurve[i] = static_cast<BYTE>(grid[i]);
}

void CSetting::ShowRgbOnlyEdits(bool show)
{
    for (int id = IDC_GRID_RGB_ONLY; id < IDC_GRID_FIRST + 24; ++id)
        if (QWidget* edit = GetDlgItem(this, id))
            edit->setVisible(show);
}

void CSetting::ShowRgbCurve()
{
    auto grid = ReadGrid();
    for (int i = 0; i < 24; ++i)
        grid[i] = m_RgbCurve[i];
    WriteGrid(grid);
    ShowRgbOnlyEdits(true);
    m_dGamma = m_dRgbGamma;
    m_dCurveGamma = m_dGamma;
    m_bGammaEnable = m_bRgbGammaEnable;
    m_bReverseGamma = m_bRgbReverseGamma;
    DoDataExchange(false);
    update();
}

void CSetting::ShowYCurve()
{
    auto grid = ReadGrid();
    for (int i = 0; i < 18; ++i)
        grid[i] = m_YCurve[i];
    WriteGrid(grid);
    ShowRgbOnlyEdits(false);
    m_dGamma = m_dYGamma;
    m_dCurveGamma = m_dGamma;
    m_bGammaEnable = m_bYGammaEnable;
    for (int i = 0; i < 4; ++i)
        CheckDlgButton(this, IDC_YUV_CHANNEL_FIRST + i, i == m_nYuvChannel);
    // The twelve trackbars of the YUV stage.
    for (int edit : {1040, 1041, 1042, 1043, 1118, 1128, 1131, 1144, 1120, 1122, 1124, 1126})
        for (const ParameterPair& pair : Pairs)
            if (pair.Edit == edit)
                SetBarFromMember(pair);
    DoDataExchange(false);
    update();
}

void CSetting::SetGroupCaptions(bool rgb)
{
    const struct {
        int id;
        const char* rgb;
        const char* y;
    } captions[3] = {{IDC_GAMMA_SETTING_GROUP, "RGB Gamma Setting", "Y Gamma Setting"},
                     {IDC_GAMMA_VALUE_GROUP, "RGB Gamma Value", "Y Gamma Value"},
                     {IDC_OUT_GAMMA_GROUP, "Out RGB Gamma", "Out Y Gamma"}};
    for (const auto& c : captions)
        if (auto* group = GetDlgItemAs<GroupFrame>(this, c.id))
            group->SetCaption(rgb ? c.rgb : c.y);
}

void CSetting::OnRgbGamma()
{
    // The shown curve's gamma and "Gamma Enable" as the operator left them go with its grid
    // into its store (the check box has no handler that would have taken it already).
    if (auto* enable = GetDlgItemAs<QAbstractButton>(this, IDC_GAMMA_ENABLE))
        m_bGammaEnable = enable->isChecked() ? 1 : 0;
    if (auto* gamma = GetDlgItemAs<QLineEdit>(this, IDC_GAMMA_VALUE)) {
        bool ok = false;
        const double value = gamma->text().trimmed().toDouble(&ok);
        if (ok && value >= 0.0 && value <= 2.0)
            m_dGamma = value;
    }
    const bool rgb = IsDlgButtonChecked(this, IDC_RGB_GAMMA);
    if (rgb) {
        StoreGridAsY();
        ShowRgbCurve();
    } else {
        StoreGridAsRgb();
        ShowYCurve();
    }
    ShowRgbOnlyEdits(rgb);
    SetGroupCaptions(rgb);
}

void CSetting::RegenerateCurve()
{
    DoDataExchange(true);
    // A box that holds no gamma that is taken ("1x" on the way to "1.5", "3"), or the gamma the
    // points already have, leaves them alone: they may be the device's own curve, which no
    // gamma gives back.
    const auto* box = GetDlgItemAs<QLineEdit>(this, IDC_GAMMA_VALUE);
    bool ok = false;
    const double g = box ? box->text().trimmed().toDouble(&ok) : m_dGamma;
    if (box && (!ok || !std::isfinite(g) || g < 0.0 || g > 2.0))
        return;
    if (g == m_dCurveGamma)
        return;
    m_dCurveGamma = g;
    auto grid = ReadGrid();
    if (IsDlgButtonChecked(this, IDC_RGB_GAMMA)) {
        for (int i = 0; i < 24; ++i)
            grid[i] = CurvePoint(static_cast<BYTE>(BaseCurveRgb[i]), g);
    } else {
        for (int i = 0; i < 18; ++i)
            grid[i] = CurvePoint(static_cast<BYTE>(CurveXY[i]), g);
    }
    WriteGrid(grid);
    update(CurveArea);
}

// ---- The graph ----

void CSetting::DrawCurve(QPainter& painter)
{
    const auto grid = ReadGrid();
    const ShownCurve curve = CurveShown(this);
    painter.fillRect(QRect(19, 26, 264, 264), Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < curve.Count; ++i) {
        const int x = 23 + curve.Levels[i];
        painter.drawLine(x, 286, x, 289);
    }
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(23, 30, 255, 255));
    auto marker = [&painter](QPoint p) { painter.drawRect(QRect(p.x() - 3, p.y() - 3, 5, 5)); };
    QPoint previous = CurvePointPosition(curve.Levels[0], grid[0]);
    marker(previous);
    for (int i = 1; i < curve.Count; ++i) {
        const QPoint p = CurvePointPosition(curve.Levels[i], grid[i]);
        painter.drawLine(previous, p);
        marker(p);
        previous = p;
    }
}

void CSetting::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    DrawCurve(painter);
}

int CSetting::PointNear(const QPoint& cursor) const
{
    // The nearest point of the shown curve within GrabRadius pixels (of two as near, the higher
    // index); -1 when none is.
    const auto grid = ReadGrid();
    const ShownCurve curve = CurveShown(this);
    int nearest = -1;
    int best = GrabRadius * GrabRadius;
    for (int i = 0; i < curve.Count; ++i) {
        const QPoint d = CurvePointPosition(curve.Levels[i], grid[i]) - cursor;
        const int distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

void CSetting::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_nSelectedPoint = PointNear(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CSetting::mouseMoveEvent(QMouseEvent* event)
{
    // Every pointer event lands here while a point is dragged, so only what the drag changes is
    // touched: the dragged point's edit and the graph. The other controls are left alone (no
    // exchange, whose validation would run on every move).
    const QPoint cursor = event->position().toPoint();
    if (m_nSelectedPoint == -1 && (event->buttons() & Qt::LeftButton))
        m_nSelectedPoint = PointNear(cursor);
    if (m_nSelectedPoint >= 0 && m_nSelectedPoint < 24) {
        const int value = std::clamp(286 - cursor.y(), 0, 255);
        const bool outside = cursor.x() < 3 || cursor.x() > 422 || cursor.y() < 3 || cursor.y() > 300;
        QLineEdit* edit = Grid[m_nSelectedPoint];
        const QString text = QString::number(value);
        if (edit && edit->text() != text)
            edit->setText(text);  // its change repaints the graph
        if (outside)
            m_nSelectedPoint = -1;
    }
    QDialog::mouseMoveEvent(event);
}

void CSetting::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_nSelectedPoint >= 0 && m_nSelectedPoint <= 23)
        m_nSelectedPoint = -1;
    QDialog::mouseReleaseEvent(event);
}
