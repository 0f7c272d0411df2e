#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/Thumbnails.h"

namespace {

// A bottom-up picture: smooth ramps with some noise, and a red band across the top as seen.
std::vector<BYTE> Picture(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = &p[(size_t(h - 1 - y) * w + x) * 3];
            const bool band = y < h / 8;
            q[0] = band ? 0 : static_cast<BYTE>(x * 200 / w + rng() % 24);
            q[1] = band ? 0 : static_cast<BYTE>(y * 200 / h + rng() % 24);
            q[2] = band ? 255 : static_cast<BYTE>((x + y) * 100 / (w + h) + rng() % 24);
        }
    return p;
}

struct Difference {
    int worst = 0;
    double mean = 0;
};

Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    long total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int s : {16, 8, 0}) {
                const int e = std::abs(int((p >> s) & 255) - int((q >> s) & 255));
                d.worst = std::max(d.worst, e);
                total += e;
            }
        }
    d.mean = double(total) / (3.0 * a.width() * a.height());
    return d;
}

TEST(Thumbnail, LooksLikeTheStraightforwardScaleWithoutTouchingThePictureTwice)
{
    struct Case {
        int w, h, tw, th;
    };
    // A mode-0 still and its film crop, a portrait one, one a little larger than the thumbnail
    // and one smaller (that one is the straightforward scale itself).
    const Case cases[] = {{3200, 2112, 396, 264}, {3072, 1800, 450, 300}, {1576, 2368, 300, 200},
                          {500, 330, 396, 264}, {300, 200, 396, 264}};
    for (const Case& c : cases) {
        const auto p = Picture(c.w, c.h, c.w);
        const QImage fast = MakeThumbnail(p.data(), c.w, c.h, QSize(c.tw, c.th));
        const QImage reference = MakeThumbnailReference(p.data(), c.w, c.h, QSize(c.tw, c.th));
        ASSERT_EQ(fast.size(), QSize(c.tw, c.th));
        EXPECT_EQ(fast.format(), reference.format());
        const Difference d = Compare(fast, reference);
        // Blocks and the smooth scale's own footprint may split the band's sharp edge a tenth of a
        // thumbnail row apart; everywhere else they agree within a level or two.
        EXPECT_LE(d.worst, 26) << c.w << "x" << c.h;
        EXPECT_LE(d.mean, 0.75) << c.w << "x" << c.h;
        EXPECT_EQ(fast.pixel(c.tw / 2, 0), qRgb(255, 0, 0)) << "upright: the red band is at the top";
    }
}

TEST(Thumbnail, APartOfAPictureByItsStrideAndAPlainColourStaysExact)
{
    const int w = 2400, h = 1600;
    auto p = Picture(w, h, 7);
    // The centre 1200 x 800 seen through the full picture's rows.
    const BYTE* centre = p.data() + (size_t(400) * w + 600) * 3;
    std::vector<BYTE> copy(size_t(1200) * 800 * 3);
    for (int r = 0; r < 800; ++r)
        std::copy_n(centre + size_t(r) * w * 3, 1200 * 3, copy.begin() + size_t(r) * 1200 * 3);
    EXPECT_EQ(MakeThumbnail(centre, 1200, 800, QSize(150, 100), size_t(w) * 3),
              MakeThumbnail(copy.data(), 1200, 800, QSize(150, 100)));

    std::vector<BYTE> plain(size_t(w) * h * 3);
    for (size_t i = 0; i < plain.size(); i += 3) {
        plain[i] = 30;
        plain[i + 1] = 140;
        plain[i + 2] = 250;
    }
    const QImage t = MakeThumbnail(plain.data(), w, h, QSize(97, 61));
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            ASSERT_EQ(t.pixel(x, y), qRgb(250, 140, 30)) << x << "," << y;
    EXPECT_TRUE(MakeThumbnail(nullptr, w, h, QSize(10, 10)).isNull());
    EXPECT_TRUE(MakeThumbnail(plain.data(), w, h, QSize()).isNull());
}

}  // namespace
