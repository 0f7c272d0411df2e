// The gamma curve editor under a drag: what one pointer move costs the user-interface thread,
// from the move event to the repainted graph, beside a repaint of the whole settings page (what
// each move would cost if it refreshed every control).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "tuning/Setting.h"

namespace {

struct DragPage {
    DragPage()
    {
        page.m_pSettings = &record;
        page.show();
        GetDlgItemAs<QLineEdit>(&page, IDC_GAMMA_VALUE)->setText("1");  // Y identity
    }
    void Move(QPoint at)
    {
        QMouseEvent event(QEvent::MouseMove, at, page.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &event);
    }
    RawUtil record;
    CSetting page;
};

// One move of a dragged point: the handler, then the graph's repaint.
void BM_CurveDragStep(benchmark::State& state)
{
    DragPage d;
    const QPoint point = CSetting::CurvePointPosition(128, 128);
    d.Move(point);
    QImage area(CSetting::CurveArea.size(), QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        d.Move(QPoint(point.x(), 100 + (step++ % 150)));
        d.page.render(&area, QPoint(), QRegion(CSetting::CurveArea));
        benchmark::DoNotOptimize(area.constBits());
    }
}
BENCHMARK(BM_CurveDragStep)->Unit(benchmark::kMicrosecond);

// The whole page repainted once.
void BM_SettingPageRepaint(benchmark::State& state)
{
    DragPage d;
    QImage whole(d.page.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        d.page.render(&whole);
        benchmark::DoNotOptimize(whole.constBits());
    }
}
BENCHMARK(BM_SettingPageRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
