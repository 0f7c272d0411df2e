/*
 * Paints a positive test picture into an RGB buffer and, separately, works out where its
 * measurable areas lie. DrawScene allocates the pixels, wraps them in a Canvas and paints back to
 * front: a background for the medium, then the chart inside the area that ChartArea picks.
 * ScenePatches and SceneBarFields draw nothing; they derive their rectangles from the same layout
 * helpers and tables as the drawing, so an edit there moves both. The height of the bar field
 * (0.62 to 0.80) is written out in both places and has to be changed in both.
 */
#include "SimScene.h"

#include <algorithm>
#include <cstring>

namespace {

struct Colour {
    BYTE R, G, B;
};

// A business card uses the first six entries, the other media all twelve. The position in this
// table is also the position in the result of ScenePatches.
constexpr Colour kPatchColours[12] = {
    {200, 40, 40},  {40, 160, 60},  {40, 60, 190},  {60, 190, 200}, {190, 60, 170}, {230, 210, 50},
    {200, 150, 120}, {100, 140, 200}, {80, 110, 50}, {230, 130, 30}, {110, 60, 150}, {128, 128, 128},
};
// GreyLevel divides by one less than this, so it has to be at least 2.
constexpr int kGreySteps = 11;

// A 5 x 7 font: each glyph is seven rows of five bits, the leftmost pixel in bit 4.
struct Glyph {
    char c;
    BYTE rows[7];
};
// Capitals, digits and a few signs; any other character, lower case included, is drawn as a blank.
// The row 0x04 is 00100 in binary and lights the middle column.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'@', {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E}}, {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
};

const Glyph* FindGlyph(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c)
            return &g;
    return nullptr;  // a blank
}

struct Rect {
    int left, top, right, bottom;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The sub-rectangle at fractions of this one.
    Rect Part(double u0, double v0, double u1, double v1) const
    {
        // Fractions are cut to whole pixels: 0.12 of a width of 640 is 76.8 and becomes 76. Two
        // parts that share a fraction therefore share the exact edge, without a gap or an overlap.
        return {left + static_cast<int>(u0 * Width()), top + static_cast<int>(v0 * Height()),
                left + static_cast<int>(u1 * Width()), top + static_cast<int>(v1 * Height())};
    }
};

// Holds a reference to the picture, which must outlive it. Both Fill and Lines clip to the
// picture, so callers may pass rectangles that reach outside.
class Canvas {
public:
    explicit Canvas(RgbImage& image) : image(image) {}

    void Fill(Rect r, Colour c)
    {
        // The rectangle is a copy, so clipping leaves the caller's alone. One that lies wholly
        // outside ends up with left >= right or top >= bottom, and the loops do not run.
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, image.Width);
        r.bottom = std::min(r.bottom, image.Height);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                BYTE* p = image.At(x, y);
                p[0] = c.R;
                p[1] = c.G;
                p[2] = c.B;
            }
    }

    // Text of glyphs `scale` pixels per font pixel, starting at the rectangle's top left.
    void Text(const Rect& r, const char* text, int scale, Colour c)
    {
        int x = r.left;
        // Six font pixels per character: five for the glyph and one as a gap. The advance stands
        // in the loop header so that the continue for a blank still moves on; at scale 2 each
        // character takes 12 pixels.
        for (const char* p = text; *p != '\0'; ++p, x += 6 * scale) {
            const Glyph* g = FindGlyph(*p);
            if (g == nullptr)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col))
                        Fill({x + col * scale, r.top + row * scale, x + (col + 1) * scale, r.top + (row + 1) * scale},
                             c);
        }
    }

    // Stripes `width` pixels wide every `period` pixels, vertical or horizontal. With `soft`, each
    // stripe's first and last pixel are half way to what lies beneath, as a lens spreads an edge.
    void Lines(const Rect& r, int period, bool vertical, Colour c, int width = 1, bool soft = false)
    {
        // Only the loop bounds are clipped; the phase below still counts from the unclipped left
        // or top, so a field that sticks out keeps its pattern in place. It also keeps the phase
        // from going negative.
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.Height); ++y)
            for (int x = std::max(r.left, 0); x < std::min(r.right, image.Width); ++x) {
                const int phase = (vertical ? x - r.left : y - r.top) % period;
                if (phase >= width)
                    continue;
                BYTE* p = image.At(x, y);
                // A stripe of one or two pixels stays hard, since softening both its edges would
                // leave no pixel in the full colour. With ink 16 on ground 240 an edge pixel
                // becomes (240 + 16 + 1) / 2 = 128.
                const bool edge = soft && width > 2 && (phase == 0 || phase == width - 1);
                p[0] = edge ? static_cast<BYTE>((p[0] + c.R + 1) / 2) : c.R;
                p[1] = edge ? static_cast<BYTE>((p[1] + c.G + 1) / 2) : c.G;
                p[2] = edge ? static_cast<BYTE>((p[2] + c.B + 1) / 2) : c.B;
            }
    }

private:
    RgbImage& image;
};

// The largest whole scale at which the text fits both ways, but at least 1, so in a tiny rectangle
// it can run over. For 12 characters in 300 x 40: 40 / 7 = 5 by height, 300 / 72 = 4 by width, so
// 4. The number of characters must not be zero.
int TextScale(const Rect& r, int characters)
{
    return std::max(1, std::min(r.Height() / 7, r.Width() / (6 * characters)));
}

// Where the chart lies for each medium, and the other parts of the layout.
Rect ChartArea(SimMedia media, int width, int height)
{
    const Rect all{0, 0, width, height};
    switch (media) {
    case SimMedia::NegativeFilm:
    case SimMedia::SlideFilm:
    case SimMedia::BwFilm:
        return all.Part(0.12, 0.16, 0.88, 0.84);  // one film frame between the sprocket rows
    case SimMedia::Photo:
        return all.Part(0.04, 0.05, 0.96, 0.95);  // inside the print's white border
    case SimMedia::BusinessCard:
        return all.Part(0.14, 0.24, 0.86, 0.76);  // the card on the lid
    }
    // Reached only by a value outside the enumeration; the chart then fills the picture.
    return all;
}

// Two rows of six cells, each patch inset so that the chart's ground shows between them. Index 7
// is row 1, column 1: its cell starts at 0.187 across and 0.21 down, the patch at 0.197 and 0.22.
// The second row ends at 0.37, above the grey steps at 0.42.
Rect PatchCell(const Rect& chart, int index)
{
    const int row = index / 6;
    const int col = index % 6;
    const double u0 = 0.03 + col * (0.94 / 6);
    const double v0 = 0.04 + row * 0.17;
    return chart.Part(u0 + 0.01, v0 + 0.01, u0 + 0.94 / 6 - 0.01, v0 + 0.16);
}

// The right edge of one step is computed like the left edge of the next, so the steps touch and no
// ground shows between them.
Rect GreyStep(const Rect& chart, int index)
{
    const double w = 0.94 / kGreySteps;
    return chart.Part(0.03 + index * w, 0.42, 0.03 + (index + 1) * w, 0.56);
}

// Multiplying before dividing keeps the ends exact: 0, 25, 51, 76 and so on up to 255. With 255 /
// 10 taken first the last step would reach only 250.
BYTE GreyLevel(int index) { return static_cast<BYTE>(index * 255 / (kGreySteps - 1)); }

Colour Grey(int v) { return {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)}; }

// The weights add up to 256, so a grey keeps its value and white stays at 255 without overflowing
// the byte. The first patch, 200, 40, 40, gives 22560 >> 8 = 88.
BYTE Luma(Colour c) { return static_cast<BYTE>((77 * c.R + 150 * c.G + 29 * c.B) >> 8); }

Colour ForMedium(SimMedia media, Colour c) { return media == SimMedia::BwFilm ? Grey(Luma(c)) : c; }

// The field's sides are fractions of the chart but the period is in pixels, so a larger picture
// gets more bars, not wider ones.
struct SceneBars {
    double u0, u1;
    int period;
    bool vertical;
};
const SceneBars kBars[] = {{0.03, 0.31, 8, true}, {0.35, 0.63, 12, true}, {0.67, 0.97, 8, false}};

// Each step paints over what lies beneath, so the ground comes first. The medium changes only the
// patch colours; greys are the same on all media.
void DrawChart(Canvas& canvas, SimMedia media, const Rect& chart, bool card)
{
    canvas.Fill(chart, card ? Grey(235) : Grey(188));
    const int patches = card ? 6 : 12;
    for (int i = 0; i < patches; ++i)
        canvas.Fill(PatchCell(chart, i), ForMedium(media, kPatchColours[i]));
    if (card) {
        // A business card: name and address lines below the colour bar.
        const Rect name = chart.Part(0.06, 0.30, 0.94, 0.48);
        // The number given to TextScale is the length of the string with its spaces; change the
        // two together, or the text no longer fits its rectangle.
        canvas.Text(name, "VISTREL TOOL", TextScale(name, 12), Grey(20));
        const Rect line = chart.Part(0.06, 0.58, 0.94, 0.68);
        canvas.Text(line, "FILM & PHOTO SCANNER", TextScale(line, 20), Grey(60));
        const Rect mail = chart.Part(0.06, 0.76, 0.94, 0.84);
        canvas.Text(mail, "SCAN@VISTREL.EXAMPLE", TextScale(mail, 20), {30, 60, 160});
        // With a period and a width of 1 the phase is always 0, so this is a solid rule.
        canvas.Lines(chart.Part(0.06, 0.90, 0.94, 0.92), 1, false, Grey(20));
        return;
    }
    for (int i = 0; i < kGreySteps; ++i)
        canvas.Fill(GreyStep(chart, i), Grey(GreyLevel(i)));
    // The light ground has to be there before the bars, because their soft edges mix with the
    // pixels already painted.
    canvas.Fill(chart.Part(0.03, 0.62, 0.97, 0.80), Grey(240));
    // Bars as wide as their gaps, the finest four pixels wide with soft edges: a Bayer sensor
    // samples red and blue on every other pixel, so finer or sharper bars would come out as
    // colour moire in a correct still.
    for (const SceneBars& bars : kBars)
        canvas.Lines(chart.Part(bars.u0, 0.62, bars.u1, 0.80), bars.period, bars.vertical, Grey(16), bars.period / 2, true);
    const Rect text = chart.Part(0.03, 0.84, 0.97, 0.97);
    canvas.Text(text, "VISTREL 0123456789", TextScale(text, 18), Grey(16));
}

void DrawFilmStrip(Canvas& canvas, SimMedia media, int width, int height)
{
    const Rect all{0, 0, width, height};
    canvas.Fill(all, Grey(14));  // the unexposed rebate prints black
    // Sprocket holes along both edges; they pass all the light and show white in the positive.
    for (int i = 0; i < 16; ++i) {
        // The pitch is 0.06125 of the width and a hole takes 0.03, so holes and gaps are about
        // equally wide.
        const double u = 0.01 + i * (0.98 / 16);
        canvas.Fill(all.Part(u, 0.03, u + 0.03, 0.10), Grey(250));
        canvas.Fill(all.Part(u, 0.90, u + 0.03, 0.97), Grey(250));
    }
    // Edge print of the frame number, left of the frame.
    const Rect edge = all.Part(0.015, 0.78, 0.11, 0.84);
    canvas.Text(edge, "12A", TextScale(edge, 3), ForMedium(media, {236, 170, 60}));
    DrawChart(canvas, media, ChartArea(media, width, height), false);
}

}  // namespace

bool IsFilm(SimMedia media)
{
    return media == SimMedia::NegativeFilm || media == SimMedia::SlideFilm || media == SimMedia::BwFilm;
}

RgbImage DrawScene(SimMedia media, int width, int height)
{
    RgbImage image;
    // A negative size counts as zero: the buffer is empty, and clipping keeps the drawing below
    // from touching a pixel.
    image.Width = std::max(width, 0);
    image.Height = std::max(height, 0);
    // The cast comes first so that the whole product is computed in size_t and a large picture
    // does not overflow int.
    image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height * 3, 0);
    Canvas canvas(image);
    if (IsFilm(media)) {
        DrawFilmStrip(canvas, media, image.Width, image.Height);
    } else if (media == SimMedia::Photo) {
        canvas.Fill({0, 0, image.Width, image.Height}, Grey(246));
        DrawChart(canvas, media, ChartArea(media, image.Width, image.Height), false);
    } else {
        canvas.Fill({0, 0, image.Width, image.Height}, Grey(42));  // the scanner's lid
        DrawChart(canvas, media, ChartArea(media, image.Width, image.Height), true);
    }
    return image;
}

// Pass the size given to DrawScene, or the rectangles miss the picture. The result has 6 entries
// for a card and 12 + 11 = 23 otherwise.
std::vector<ScenePatch> ScenePatches(SimMedia media, int width, int height)
{
    const Rect chart = ChartArea(media, width, height);
    const bool card = media == SimMedia::BusinessCard;
    std::vector<ScenePatch> patches;
    auto add = [&](Rect r, Colour c) {
        // A fifth off each side: a patch 90 pixels wide loses 18 left and right and keeps 54.
        const int mx = r.Width() / 5;
        const int my = r.Height() / 5;
        patches.push_back({r.left + mx, r.top + my, r.right - mx, r.bottom - my, c.R, c.G, c.B});
    };
    for (int i = 0; i < (card ? 6 : 12); ++i)
        add(PatchCell(chart, i), ForMedium(media, kPatchColours[i]));
    if (!card)
        for (int i = 0; i < kGreySteps; ++i)
            add(GreyStep(chart, i), Grey(GreyLevel(i)));
    return patches;
}

std::vector<ScenePatch> SceneBarFields(SimMedia media, int width, int height)
{
    std::vector<ScenePatch> fields;
    if (media == SimMedia::BusinessCard)
        return fields;
    const Rect chart = ChartArea(media, width, height);
    for (const SceneBars& bars : kBars) {
        const Rect r = chart.Part(bars.u0, 0.62, bars.u1, 0.80);
        // Whole periods only, a few pixels in from the field's edges.
        const int margin = bars.period;
        // On the left of a vertical field, one whole period in is again the first pixel of a bar.
        // The colour is that of the bars' ink, not the mean of the field.
        fields.push_back({r.left + margin, r.top + margin, r.right - margin, r.bottom - margin, 16, 16, 16});
    }
    return fields;
}
