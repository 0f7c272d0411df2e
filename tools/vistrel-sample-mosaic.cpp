// vistrel-sample-mosaic W H OUTPUT: writes a raw 8-bit Bayer mosaic of a colour negative
// (colour patches above a row of grey steps) for trying the chain out with vistrel-raw.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vistrel-sample-mosaic W H OUTPUT\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w < 16 || h < 16 || w > 16384 || h > 16384 || w % 2 || h % 2) {
        std::fprintf(stderr, "vistrel-sample-mosaic: W and H must be even, from 16 to 16384\n");
        return 2;
    }
    // Scene colours as R, G, B: six patches, then eight grey steps.
    const int patches[6][3] = {{200, 40, 40}, {40, 180, 60}, {50, 70, 200}, {220, 200, 50}, {60, 190, 200}, {190, 60, 170}};
    std::vector<unsigned char> mosaic(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            int rgb[3];
            if (r < h * 2 / 3) {
                const int* p = patches[c * 6 / w];
                rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
            } else {
                rgb[0] = rgb[1] = rgb[2] = 16 + (c * 8 / w) * 32;
            }
            // Blue at even row and column, red at odd row and column, green elsewhere; a
            // negative holds the complement of the scene.
            const int channel = (r % 2 == 0 && c % 2 == 0) ? 2 : (r % 2 == 1 && c % 2 == 1) ? 0 : 1;
            mosaic[static_cast<size_t>(r) * w + c] = static_cast<unsigned char>(255 - rgb[channel]);
        }
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(mosaic.data(), 1, mosaic.size(), out) != mosaic.size() || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
