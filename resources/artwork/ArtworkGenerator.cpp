// Draws the program's artwork and writes it as PNG files plus a C++ source that embeds them.
//
//   vistrel-artwork OUTPUT_DIR
//
// Everything here is our own drawing: the bitmap buttons (normal, pressed, focused, disabled), the
// thumbnail strip's film-strip background, the live view's idle picture, the program icon and
// the tool window's minus/plus signs. Run at build time; the output depends on nothing else.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QBuffer>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor Slate(0x2A, 0x34, 0x40);
const QColor Accent(0x1E, 0x6F, 0xD9);
const QColor AccentLight(0x4A, 0x95, 0xF5);
const QColor AccentDark(0x15, 0x50, 0xA8);

struct Output {
    QString name;
    QImage image;
};

QImage NewImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// ---- bitmap buttons ---------------------------------------------------------------------------

enum class Face { Normal, Pressed, Focused, Disabled };

using Glyph = std::function<void(QPainter&, const QColor&)>;  // drawn in a 24 x 24 box

void DrawTile(QPainter& p, const QRectF& r, Face face, bool primary)
{
    QPainterPath tile;
    tile.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    if (face == Face::Disabled) {
        // Flat and pale: nothing about it invites a press.
        const QColor fill = primary ? QColor(0xB4, 0xC0, 0xCF) : QColor(0xF0, 0xF2, 0xF4);
        p.fillPath(tile, fill);
        p.setPen(QPen(primary ? QColor(0x9C, 0xA9, 0xB9) : QColor(0xD2, 0xD7, 0xDD), 1));
        p.drawPath(tile);
        return;
    }
    if (primary) {
        if (face == Face::Pressed) {
            g.setColorAt(0, AccentDark);
            g.setColorAt(1, Accent);
        } else {
            g.setColorAt(0, AccentLight);
            g.setColorAt(1, Accent);
        }
    } else if (face == Face::Pressed) {
        g.setColorAt(0, QColor(0xD3, 0xDA, 0xE2));
        g.setColorAt(1, QColor(0xE8, 0xEC, 0xF1));
    } else {
        g.setColorAt(0, QColor(0xFD, 0xFD, 0xFE));
        g.setColorAt(1, QColor(0xE4, 0xE8, 0xEE));
    }
    p.fillPath(tile, g);
    const QColor border = primary ? AccentDark : (face == Face::Pressed ? QColor(0x8E, 0x99, 0xA6) : QColor(0xAE, 0xB7, 0xC2));
    p.setPen(QPen(border, 1));
    p.drawPath(tile);
    if (face == Face::Focused) {
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(2.5, 2.5, -2.5, -2.5), 4.5, 4.5);
        p.setPen(QPen(primary ? QColor(255, 255, 255, 220) : Accent, 2));
        p.drawPath(ring);
    }
}

QImage DrawButton(int w, int h, Face face, bool primary, const Glyph& glyph)
{
    QImage image = NewImage(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawTile(p, QRectF(0, 0, w, h), face, primary);
    const double scale = primary ? 1.25 : 1.0;
    const QPointF offset = face == Face::Pressed ? QPointF(1, 1) : QPointF(0, 0);
    p.translate(w / 2.0 - 12 * scale + offset.x(), h / 2.0 - 12 * scale + offset.y());
    p.scale(scale, scale);
    QColor ink = primary ? QColor(Qt::white) : (face == Face::Focused ? AccentDark : Slate);
    if (face == Face::Disabled)
        ink = primary ? QColor(0xEE, 0xF1, 0xF5) : QColor(0xB8, 0xBF, 0xC8);
    glyph(p, ink);
    return image;
}

QPen Stroke(const QColor& c, double width = 2.0)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void GlyphCamera(QPainter& p, const QColor& ink)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 6.5, 21, 14), 3, 3);
    QPainterPath hump;
    hump.moveTo(7, 6.5);
    hump.lineTo(9, 3.5);
    hump.lineTo(15, 3.5);
    hump.lineTo(17, 6.5);
    p.setPen(Stroke(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body.united(hump));
    p.drawEllipse(QPointF(12, 13.5), 4.6, 4.6);
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(12, 13.5), 1.8, 1.8);
    p.drawEllipse(QPointF(19, 9.5), 1.0, 1.0);
}

void GlyphTrash(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 6), QPointF(20, 6));
    p.drawLine(QPointF(9.5, 6), QPointF(10, 3));
    p.drawLine(QPointF(10, 3), QPointF(14, 3));
    p.drawLine(QPointF(14, 3), QPointF(14.5, 6));
    QPainterPath can;
    can.moveTo(6, 8);
    can.lineTo(7.2, 21);
    can.lineTo(16.8, 21);
    can.lineTo(18, 8);
    p.drawPath(can);
    p.setPen(Stroke(ink, 1.5));
    p.drawLine(QPointF(10, 10.5), QPointF(10.3, 18));
    p.drawLine(QPointF(14, 10.5), QPointF(13.7, 18));
}

void GlyphMirror(QPainter& p, const QColor& ink)
{
    QPen axis(ink, 1.4, Qt::DashLine, Qt::FlatCap);
    axis.setDashPattern({2, 2});
    p.setPen(axis);
    p.drawLine(QPointF(12, 1), QPointF(12, 23));
    QPainterPath left;
    left.moveTo(9.5, 5);
    left.lineTo(9.5, 19);
    left.lineTo(1.5, 19);
    left.closeSubpath();
    p.setPen(Stroke(ink, 1.6));
    p.setBrush(ink);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(14.5, 5);
    right.lineTo(14.5, 19);
    right.lineTo(22.5, 19);
    right.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.drawPath(right);
}

void GlyphRotate(QPainter& p, const QColor& ink)
{
    // A clockwise turn: an arc from the top round to the upper left, arrowhead at its end.
    p.setPen(Stroke(ink, 2.2));
    p.setBrush(Qt::NoBrush);
    const double radius = 8.5, startDeg = 100, endDeg = 160;
    p.drawArc(QRectF(12 - radius, 12 - radius, 2 * radius, 2 * radius), int(startDeg * 16), int((endDeg - startDeg - 360) * 16));
    const double a = endDeg * M_PI / 180.0;
    const QPointF end(12 + radius * std::cos(a), 12 - radius * std::sin(a));
    const QPointF dir(std::sin(a), std::cos(a));  // clockwise motion on screen
    const QPointF perp(-dir.y(), dir.x());
    QPainterPath head;
    head.moveTo(end + dir * 4.5);
    head.lineTo(end + perp * 4.0 - dir * 1.0);
    head.lineTo(end - perp * 4.0 - dir * 1.0);
    head.closeSubpath();
    p.setPen(Stroke(ink, 1.0));
    p.setBrush(ink);
    p.drawPath(head);
    // A small frame inside, to say "picture".
    p.setBrush(Qt::NoBrush);
    p.setPen(Stroke(ink, 1.4));
    p.drawRoundedRect(QRectF(9, 9.5, 6, 5), 1, 1);
}

void GlyphSave(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 2), QPointF(12, 14));
    p.drawLine(QPointF(7, 9.5), QPointF(12, 14.5));
    p.drawLine(QPointF(17, 9.5), QPointF(12, 14.5));
    QPainterPath tray;
    tray.moveTo(3, 13);
    tray.lineTo(3, 20.5);
    tray.lineTo(21, 20.5);
    tray.lineTo(21, 13);
    p.drawPath(tray);
}

void GlyphExit(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3.5, 4.5, 17, 17), 60 * 16, -300 * 16);
    p.drawLine(QPointF(12, 2.5), QPointF(12, 11.5));
}

void GlyphFolder(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath folder;
    folder.moveTo(2, 19.5);
    folder.lineTo(2, 5);
    folder.lineTo(8.5, 5);
    folder.lineTo(10.5, 7.5);
    folder.lineTo(20, 7.5);
    folder.lineTo(20, 10);
    p.drawPath(folder);
    QPainterPath front;
    front.moveTo(2, 19.5);
    front.lineTo(5, 10.5);
    front.lineTo(22.5, 10.5);
    front.lineTo(19.5, 19.5);
    front.closeSubpath();
    p.drawPath(front);
}

void GlyphSliders(QPainter& p, const QColor& ink)
{
    const double ys[3] = {5, 12, 19};
    const double knobs[3] = {16, 7, 13};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Stroke(ink, 1.8));
        p.drawLine(QPointF(2, ys[i]), QPointF(22, ys[i]));
        p.setBrush(QColor(0xF4, 0xF6, 0xF9));
        p.drawEllipse(QPointF(knobs[i], ys[i]), 2.8, 2.8);
    }
}

// ---- thumbnail strip ------------------------------------------------------------------------

QImage DrawStripBackground()
{
    const int W = 793, H = 73;
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, H);
    g.setColorAt(0, QColor(0x2A, 0x2F, 0x35));
    g.setColorAt(0.5, QColor(0x20, 0x24, 0x29));
    g.setColorAt(1, QColor(0x2A, 0x2F, 0x35));
    p.fillRect(image.rect(), g);

    // The strip is stretched over an area of 911 x 78 pixels; the thumbnail slots sit at these
    // offsets (66 x 48 from y 16) in that area, so the frame windows are drawn where they land.
    const double sx = W / 911.0, sy = H / 78.0;
    const int slotLeft[12] = {63, 134, 205, 276, 347, 418, 489, 559, 630, 701, 771, 842};
    p.setPen(Qt::NoPen);
    for (int x = 6; x + 8 < W; x += 15) {
        p.setBrush(QColor(0xE8, 0xEC, 0xF0, 46));
        p.drawRoundedRect(QRectF(x, 3.5, 8, 6), 1.6, 1.6);
        p.drawRoundedRect(QRectF(x, H - 9.5, 8, 6), 1.6, 1.6);
    }
    for (int i = 0; i < 12; ++i) {
        const QRectF cell((slotLeft[i] - 3) * sx, (16 - 3) * sy, (66 + 6) * sx, (48 + 6) * sy);
        p.setBrush(QColor(0x14, 0x17, 0x1A));
        p.setPen(QPen(QColor(0x4A, 0x52, 0x5C), 1));
        p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    // Leader at the left: a few edge markings, as printed on film stock.
    p.setPen(QColor(0xE0, 0xA2, 0x3C, 200));
    QFont font("DejaVu Sans Condensed");
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.save();
    p.translate(30, H / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-30, -8, 60, 16), Qt::AlignCenter, "VISTREL");
    p.restore();
    p.setBrush(QColor(0xE0, 0xA2, 0x3C, 200));
    p.setPen(Qt::NoPen);
    QPainterPath arrow;
    arrow.moveTo(42, H / 2.0 - 5);
    arrow.lineTo(49, H / 2.0);
    arrow.lineTo(42, H / 2.0 + 5);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return image;
}

// ---- idle picture of the live view --------------------------------------------------------------

QImage DrawIdlePicture()
{
    const int W = 744, H = 754;
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(W / 2.0, H / 2.0);
    QRadialGradient g(c, 420);
    g.setColorAt(0, QColor(0x36, 0x3D, 0x45));
    g.setColorAt(1, QColor(0x1B, 0x1F, 0x23));
    p.fillRect(image.rect(), g);

    // A frame of film with its sprocket holes, the lens mark inside it.
    const QRectF frame(c.x() - 120, c.y() - 92, 240, 150);
    QPainterPath strip;
    strip.addRoundedRect(frame.adjusted(-26, -30, 26, 30), 8, 8);
    p.fillPath(strip, QColor(0x14, 0x17, 0x1A, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xEC, 0xF0, 60));
    for (double x = frame.left() - 18; x < frame.right() + 12; x += 24) {
        p.drawRoundedRect(QRectF(x, frame.top() - 22, 12, 9), 2, 2);
        p.drawRoundedRect(QRectF(x, frame.bottom() + 13, 12, 9), 2, 2);
    }
    p.setPen(QPen(QColor(0xC9, 0xD1, 0xDA, 200), 2));
    p.setBrush(QColor(0x24, 0x29, 0x2F));
    p.drawRoundedRect(frame, 4, 4);
    p.setPen(QPen(QColor(0x6F, 0xA8, 0xF0, 220), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(frame.center(), 34, 34);
    p.setPen(QPen(QColor(0x6F, 0xA8, 0xF0, 150), 2));
    p.drawEllipse(frame.center(), 20, 20);
    p.setBrush(QColor(0x6F, 0xA8, 0xF0, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(frame.center(), 6, 6);

    QFont font("DejaVu Sans");
    font.setPixelSize(17);
    p.setFont(font);
    p.setPen(QColor(0xC9, 0xD1, 0xDA));
    p.drawText(QRectF(0, frame.bottom() + 44, W, 24), Qt::AlignHCenter, "Live View");
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(0x8C, 0x97, 0xA3));
    p.drawText(QRectF(0, frame.bottom() + 70, W, 20), Qt::AlignHCenter, "The scanner's picture appears here");
    return image;
}

// ---- icons ------------------------------------------------------------------------------------

QImage DrawProgramIcon(int size)
{
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    QLinearGradient g(0, 2, 0, 62);
    g.setColorAt(0, QColor(0x3C, 0x95, 0xFF));
    g.setColorAt(1, QColor(0x14, 0x4E, 0xB0));
    p.fillPath(tile, g);
    // Film frame with sprocket holes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    QPainterPath film;
    film.addRoundedRect(QRectF(10, 15, 44, 34), 4, 4);
    QPainterPath window;
    window.addRoundedRect(QRectF(15, 22, 34, 20), 2, 2);
    QPainterPath holes;
    for (int i = 0; i < 5; ++i) {
        holes.addRoundedRect(QRectF(13 + i * 8, 17, 4.5, 3), 0.8, 0.8);
        holes.addRoundedRect(QRectF(13 + i * 8, 44, 4.5, 3), 0.8, 0.8);
    }
    p.drawPath(film.subtracted(window).subtracted(holes));
    // Lens mark in the window.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 235), 2.4));
    p.drawEllipse(QPointF(32, 32), 6.5, 6.5);
    p.setBrush(QColor(255, 255, 255, 235));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 32), 2.2, 2.2);
    return image;
}

QImage DrawSignIcon(const QColor& tint, bool plus)
{
    const int size = 32;
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(12, 10), 22);
    g.setColorAt(0, tint.lighter(130));
    g.setColorAt(1, tint.darker(115));
    p.setBrush(g);
    p.setPen(QPen(tint.darker(140), 1));
    p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 16), QPointF(22, 16));
    if (plus)
        p.drawLine(QPointF(16, 10), QPointF(16, 22));
    return image;
}

bool WriteSource(const QString& path, const std::vector<Output>& outputs)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray src;
    src += "// Generated by vistrel-artwork; do not edit.\n";
    src += "struct ArtworkEntry {\n    const char* name;\n    const unsigned char* data;\n    unsigned size;\n};\n\n";
    src += "namespace {\n";
    std::vector<QByteArray> pngs;
    for (size_t i = 0; i < outputs.size(); ++i) {
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            outputs[i].image.save(&buffer, "PNG");
        }
        src += "const unsigned char Art" + QByteArray::number(int(i)) + "[] = {";
        for (int k = 0; k < png.size(); ++k) {
            if (k % 24 == 0)
                src += "\n   ";
            src += " " + QByteArray::number(static_cast<unsigned char>(png[k])) + ",";
        }
        src += "\n};\n";
        pngs.push_back(png);
    }
    src += "}  // namespace\n\nextern const ArtworkEntry ArtworkEntries[] = {\n";
    for (size_t i = 0; i < outputs.size(); ++i)
        src += "    {\"" + outputs[i].name.toLatin1() + "\", Art" + QByteArray::number(int(i)) + ", " +
               QByteArray::number(pngs[i].size()) + "u},\n";
    src += "};\nextern const int ArtworkEntryCount = " + QByteArray::number(int(outputs.size())) + ";\n";
    file.write(src);
    return file.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrel-artwork OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);

    std::vector<Output> outputs;
    struct ButtonArt {
        const char* name;
        int w, h;
        bool primary;
        Glyph glyph;
    };
    const ButtonArt buttons[] = {
        {"SNAPSHOT", 70, 51, true, GlyphCamera}, {"DELETE", 56, 41, false, GlyphTrash},
        {"HMIRROR", 56, 41, false, GlyphMirror}, {"RROTATE", 56, 41, false, GlyphRotate},
        {"IMAGESAVE", 56, 41, false, GlyphSave}, {"EXIT", 56, 41, false, GlyphExit},
        {"BROWSE", 56, 41, false, GlyphFolder},  {"RAWPAGE", 56, 41, false, GlyphSliders},
    };
    for (const ButtonArt& b : buttons) {
        outputs.push_back({QString(b.name) + "U", DrawButton(b.w, b.h, Face::Normal, b.primary, b.glyph)});
        outputs.push_back({QString(b.name) + "D", DrawButton(b.w, b.h, Face::Pressed, b.primary, b.glyph)});
        outputs.push_back({QString(b.name) + "F", DrawButton(b.w, b.h, Face::Focused, b.primary, b.glyph)});
        outputs.push_back({QString(b.name) + "X", DrawButton(b.w, b.h, Face::Disabled, b.primary, b.glyph)});
    }
    outputs.push_back({"PHOTOSBACKU", DrawStripBackground()});
    outputs.push_back({"129", DrawIdlePicture()});
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        outputs.push_back({QString("ICON128_%1").arg(size), DrawProgramIcon(size)});
    const struct { int minus, plus; QColor tint; } signs[] = {
        {182, 181, QColor(0x2F, 0x6F, 0xE0)},  // blue
        {184, 183, QColor(0x17, 0xB0, 0xC6)},  // cyan: brightness
        {186, 185, QColor(0x3D, 0xB2, 0x6B)},  // green
        {188, 187, QColor(0xE5, 0x48, 0x7A)},  // pink: red
    };
    for (const auto& s : signs) {
        outputs.push_back({QString("ICON%1_32").arg(s.minus), DrawSignIcon(s.tint, false)});
        outputs.push_back({QString("ICON%1_32").arg(s.plus), DrawSignIcon(s.tint, true)});
    }

    for (const Output& o : outputs)
        if (!o.image.save(dir + "/" + o.name + ".png", "PNG")) {
            std::fprintf(stderr, "vistrel-artwork: cannot write %s\n", qPrintable(dir + "/" + o.name + ".png"));
            return 1;
        }
    if (!WriteSource(dir + "/ArtworkData.cpp", outputs)) {
        std::fprintf(stderr, "vistrel-artwork: cannot write %s\n", qPrintable(dir + "/ArtworkData.cpp"));
        return 1;
    }
    return 0;
}
