/*
 * Draws a status bar along the bottom edge of its parent, with one text and a small progress bar
 * near the right end. Create builds the strip and the progress bar inside it; until then the
 * setters do nothing. Text is kept in the strip and drawn at its next paint, while range and
 * position go straight to the progress bar. The strip watches its parent's resize events to keep
 * both in place.
 */
#include "app/StatusBarCtrlwithProgressBar.h"

#include <QEvent>
#include <QPainter>

// The bar's window: a strip along the parent's bottom edge that draws its one text part.
class CStatusBarWindow : public QFrame {
public:
    explicit CStatusBarWindow(QWidget* parent) : QFrame(parent) { parent->installEventFilter(this); }
    QString Text;
    // Becomes null by itself when the progress bar is deleted, so the test in eventFilter is
    // enough.
    QPointer<QProgressBar> Progress;

    void PlaceAtBottom()
    {
        // The height a status bar takes for the window's font.
        const int height = fontMetrics().height() + 10;
        QWidget* parent = parentWidget();
        // Full width, with the height taken from the font: a font 16 pixels high gives a strip of
        // 26.
        setGeometry(0, parent->height() - height, parent->width(), height);
    }

protected:
    // A bottom-aligned bar follows its parent's size, and its progress bar keeps its place in it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            // The strip is placed first, because the progress bar's place is worked out from the
            // strip's new size.
            PlaceAtBottom();
            if (Progress)
                Progress->setGeometry(CStatusBarCtrlwithProgressBar::ProgressRect(contentsRect().size()));
        }
        // False passes the event on, so the parent still handles its own resize.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEE, 0xF1));
        p.setPen(QColor(0xC4, 0xC9, 0xD0));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(8, 1, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, Text);
    }
};

CStatusBarCtrlwithProgressBar::~CStatusBarCtrlwithProgressBar()
{
    DestroyWindow();
}

// An eighth of the width and half the height, 5 pixels from the right and a little below the
// middle. For 800 x 26: w = 100, h = 13, top = 13 / 1.4 = 9 after truncation, left = 800 - 100 - 5
// = 695.
QRect CStatusBarCtrlwithProgressBar::ProgressRect(const QSize& client)
{
    const int w = static_cast<int>(client.width() * 0.125);
    const int h = static_cast<int>(client.height() * 0.5);
    const int top = static_cast<int>((client.height() - h) / 1.4f);
    return QRect(client.width() - w - 5, top, w, h);
}

// Refuses a second call while the bar exists, and a null parent. The rectangle is ignored, since
// the strip works out its own place.
BOOL CStatusBarCtrlwithProgressBar::Create(DWORD style, const QRect&, QWidget* parent, UINT id)
{
    if (Bar || !parent)
        return FALSE;
    Bar = new CStatusBarWindow(parent);
    Bar->setObjectName(QStringLiteral("IDC_%1").arg(id));
    Bar->setProperty("controlId", static_cast<int>(id));
    Bar->PlaceAtBottom();
    Bar->setVisible((style & 0x10000000) != 0);  // WS_VISIBLE
    Progress = new QProgressBar(Bar);
    Progress->setObjectName(QStringLiteral("IDC_1"));
    Progress->setTextVisible(false);
    Progress->setGeometry(ProgressRect(Bar->contentsRect().size()));
    Progress->hide();
    Bar->Progress = Progress;
    return TRUE;
}

BOOL CStatusBarCtrlwithProgressBar::DestroyWindow()
{
    delete Progress.data();
    // Read before the delete, so the result tells whether there was a bar to destroy.
    const bool had = !Bar.isNull();
    delete Bar.data();
    return had ? TRUE : FALSE;
}

QWidget* CStatusBarCtrlwithProgressBar::GetSafeHwnd() const
{
    return Bar.data();
}

// There is just one part, so text for a part other than 0 is dropped.
void CStatusBarCtrlwithProgressBar::SetText(const QString& text, int part, int)
{
    if (!Bar || part != 0)
        return;
    Bar->Text = text;
    Bar->update();
}

QString CStatusBarCtrlwithProgressBar::GetText(int part) const
{
    return Bar && part == 0 ? Bar->Text : QString();
}

void CStatusBarCtrlwithProgressBar::SetRange(int lower, int upper)
{
    if (Progress)
        Progress->setRange(lower, upper);
}

// QProgressBar ignores a value outside its range, so SetRange comes first: with 0 to 5, position 6
// changes nothing.
void CStatusBarCtrlwithProgressBar::SetPos(int position)
{
    if (Progress)
        Progress->setValue(position);
}

void CStatusBarCtrlwithProgressBar::ShowProgress(bool show)
{
    if (Progress)
        Progress->setVisible(show);
}

void CStatusBarCtrlwithProgressBar::ShowBusy(bool busy)
{
    // A repeated call must stop here: a second ShowBusy(true) would save the busy range 0 to 0 as
    // the one to restore.
    if (!Progress || busy == Busy)
        return;
    Busy = busy;
    if (busy) {
        RangeBeforeBusy[0] = Progress->minimum();
        RangeBeforeBusy[1] = Progress->maximum();
        // Equal limits of 0 make QProgressBar show a moving busy sign instead of a share done.
        Progress->setRange(0, 0);
    } else {
        Progress->setRange(RangeBeforeBusy[0], RangeBeforeBusy[1]);
    }
    // Ending the busy state also hides the bar, even if it was visible before; a caller that wants
    // it shown calls ShowProgress.
    Progress->setVisible(busy);
}
