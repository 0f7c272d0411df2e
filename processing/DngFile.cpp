/*
 * Derives DNG colour, black-level and orientation values from the scanner's settings, and builds a
 * DNG file in memory through libtiff. EncodeDng doesn't call the settings helpers: it takes their
 * kind of result ready-made in the description. It writes three directories in a fixed order,
 * EXIF, main with the preview, then the mosaic's, because the main one must hold the EXIF offset
 * and announce the sub-directory that follows. One flag, ok, carries success through all the
 * steps. The finished bytes are patched once, after libtiff has closed the file.
 */
#include "DngFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "TiffStream.h"

namespace {

using Matrix = std::array<double, 9>;

// XYZ to linear sRGB, D65.
constexpr Matrix XyzToSrgb = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                              0.0415560, 0.0556434,  -0.2040259, 1.0572252};
// The chain's YUV to R, G, B, without its offsets (YuvStage.cpp).
constexpr Matrix YuvToRgb = {1.164, 0, 1.596, 1.164, -0.392, -0.813, 1.164, 2.017, 0};

// Matrices are row-major and act on column vectors, so in a * b the factor b is applied first.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    // The zero start is needed, as the loop only adds to the cells.
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    return m;
}

// Divides the adjugate by the determinant. On false, inverse keeps what the caller had in it.
bool Invert(const Matrix& a, Matrix& inverse)
{
    const double det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    // The finite test comes first because a NaN determinant would pass the comparison with 1e-9.
    if (!std::isfinite(det) || std::fabs(det) < 1e-9)
        return false;
    inverse = {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
               (a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
               (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
    return true;
}

// Maps 0 to 0.5, 128 to 1.0 and 255 to about 1.496. The result is never zero, so a gain can't by
// itself make the colour matrix singular.
double Gain(int g)
{
    return (std::clamp(g, 0, 255) + 128) / 256.0;
}

// The developed picture shrunk by whole boxes to at most DngPreviewSide across, R, G, B rows
// from the top.
std::vector<BYTE> Shrink(const PictureView& picture, int& width, int& height)
{
    const int longest = std::max(picture.Width, picture.Height);
    // Rounded up, so the longest side never exceeds the limit: 256 gives factor 1, 257 gives 2 and
    // 7392 gives 29, which makes a side of 254.
    const int factor = std::max(1, (longest + DngPreviewSide - 1) / DngPreviewSide);
    // The division drops a remainder at the right and bottom edges. The lower bound of 1 keeps
    // very narrow pictures alive: 1000 x 2 has factor 4, and 2 / 4 would leave no rows.
    width = std::max(1, picture.Width / factor);
    height = std::max(1, picture.Height / factor);
    std::vector<BYTE> out(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The picture's size limit keeps the factor at 256 or less, so a sum is at most 256 *
            // 256 * 255 and fits.
            unsigned sum[3] = {};
            int count = 0;
            for (int dy = 0; dy < factor && y * factor + dy < picture.Height; ++dy) {
                const BYTE* row = codec_detail::ViewRowFromTop(picture, y * factor + dy);
                for (int dx = 0; dx < factor && x * factor + dx < picture.Width; ++dx, ++count)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += row[3 * (x * factor + dx) + c];
            }
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
            BYTE* p = &out[(static_cast<std::size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c)  // B, G, R in memory; R, G, B in the file
                p[2 - c] = static_cast<BYTE>((sum[c] + count / 2) / std::max(count, 1));
        }
    return out;
}

// Little-endian, without a bounds check: the caller makes sure that at + 3 lies inside b. The top
// byte is widened to unsigned before its shift, since 0x80 or more would not fit a signed int.
std::uint32_t Read32(const std::vector<BYTE>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// libtiff gives the main directory's SubIFDs entry the type IFD (13); the format's readers and
// validators expect LONG (4), which TIFF 6.0 allows alike for an offset. Only
// the entry's type changes. The file is little-endian, as libtiff writes it on this machine.
bool SubIfdsAsLong(std::vector<BYTE>& file)
{
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I')
        return false;
    // Bytes 4 to 7 of the header point to the first directory in the chain. That is the main one:
    // the EXIF directory is written as a custom directory, outside the chain.
    const std::size_t ifd = Read32(file, 4);
    if (ifd + 2 > file.size())
        return false;
    const std::size_t count = file[ifd] | file[ifd + 1] << 8;
    // A directory is a 2-byte count followed by entries of 12 bytes each; checking the whole table
    // here lets the loop index freely.
    if (ifd + 2 + 12 * count > file.size())
        return false;
    for (std::size_t k = 0; k < count; ++k) {
        BYTE* entry = &file[ifd + 2 + 12 * k];
        // An entry starts with its tag and type, two bytes each. Both types are four bytes wide,
        // so the count and the offset after them stay valid.
        if ((entry[0] | entry[1] << 8) == TIFFTAG_SUBIFD && (entry[2] | entry[3] << 8) == TIFF_IFD) {
            entry[2] = TIFF_LONG;
            entry[3] = 0;
        }
    }
    // True means the directory could be walked, even if no entry needed the change.
    return true;
}

}  // namespace

DngColour DngColourOf(const RawProcessSettings& settings)
{
    Matrix m{};
    for (int i = 0; i < 9; ++i)
        m[i] = settings.OutputColorMatrix[i] / 64.0;
    const Matrix gains = {Gain(settings.RGain), 0, 0, 0, Gain(settings.GGain), 0, 0, 0, Gain(settings.BGain)};
    // Read from the right: the gains act on the camera's channels first, then the output matrix,
    // then YUV to RGB.
    const Matrix a = Multiply(Multiply(YuvToRgb, m), gains);
    DngColour colour;
    Matrix inverse{};
    double neutral[3] = {1, 1, 1};
    if (Invert(a, inverse)) {
        // The row sums of the inverse are its product with (1, 1, 1), the camera values that come
        // out grey.
        for (int r = 0; r < 3; ++r)
            neutral[r] = inverse[3 * r] + inverse[3 * r + 1] + inverse[3 * r + 2];
        // Written as a negated test so that NaN also takes the fallback. A neutral with a zero or
        // negative channel is no usable white, and its green is a divisor below.
        if (!(neutral[0] > 0 && neutral[1] > 0 && neutral[2] > 0))
            inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1}, neutral[0] = neutral[1] = neutral[2] = 1;
    } else {
        inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    // The matrix is scaled by the largest component, the neutral by its green. For a neutral of
    // (1, 2, 1.5) the matrix is halved and AsShotNeutral becomes (0.5, 1, 0.75).
    const double largest = std::max({neutral[0], neutral[1], neutral[2]});
    const Matrix cm = Multiply(inverse, XyzToSrgb);
    for (int i = 0; i < 9; ++i)
        colour.ColorMatrix[i] = cm[i] / largest;
    for (int c = 0; c < 3; ++c)
        colour.AsShotNeutral[c] = neutral[c] / neutral[1];
    return colour;
}

// Code 5, for example, is a clockwise quarter turn and then a flip, which is a transposition,
// TIFF's 5. A code outside the table counts as upright.
int TiffOrientationOfTurn(int code)
{
    // Quarter turns clockwise, then for 4..7 a horizontal flip of the turned picture.
    static const int Orientation[8] = {1, 6, 3, 8, 2, 5, 4, 7};
    return code >= 0 && code < 8 ? Orientation[code] : 1;
}

void DngBlackLevels(const RawProcessSettings& settings, unsigned scale, unsigned (&levels)[4])
{
    const auto black = [scale](int offset) {
        // With scale 4, an offset of 54 is effectively -10 and gives level 40; 64 and above give
        // 0.
        const int effective = std::clamp(offset - 64, -128, 127);
        return effective < 0 ? static_cast<unsigned>(-effective) * scale : 0u;
    };
    levels[0] = black(settings.BOffset);
    levels[1] = levels[2] = black(settings.GOffset);
    levels[3] = black(settings.ROffset);
}

BOOL EncodeDng(const DngDescription& d, const void* mosaic, const PictureView& preview, std::vector<BYTE>& output)
{
    output.clear();
    // Odd sizes are refused because the pattern repeats in cells of 2 x 2.
    if (mosaic == nullptr || d.Width <= 0 || d.Height <= 0 || d.Width % 2 != 0 || d.Height % 2 != 0 ||
        (d.BitsPerSample != 8 && d.BitsPerSample != 16) || !codec_detail::ViewIsValid(preview) || d.Orientation < 1 ||
        d.Orientation > 8)
        return FALSE;
    int cropX = d.CropX, cropY = d.CropY, cropW = d.CropWidth, cropH = d.CropHeight;
    if (cropW <= 0 || cropH <= 0)
        cropX = cropY = 0, cropW = d.Width, cropH = d.Height;
    // A crop reaching outside the mosaic fails the call; it is not clipped.
    if (cropX < 0 || cropY < 0 || cropX + cropW > d.Width || cropY + cropH > d.Height)
        return FALSE;
    int pw = 0, ph = 0;
    std::vector<BYTE> small;
    try {
        // Done before libtiff is opened, so running out of memory here leaves nothing to close.
        small = Shrink(preview, pw, ph);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }

    TiffMemoryStream stream;
    stream.Output = &output;
    TIFF* tif = OpenTiffMemory(stream, "w");
    if (tif == nullptr) {
        output.clear();
        return FALSE;
    }
    const PictureMetadata& meta = d.Metadata;
    // The EXIF directory first: its place goes into the main directory.
    std::uint64_t exifOffset = 0;
    // libtiff's return values differ: the calls that create a directory give 0 for success, those
    // that write one give 1.
    bool ok = TIFFCreateEXIFDirectory(tif) == 0 && TIFFSetField(tif, EXIFTAG_EXIFVERSION, "0232") &&
        TIFFSetField(tif, EXIFTAG_FLASHPIXVERSION, "0100");
    // EXIF dates have exactly 19 characters, "YYYY:MM:DD HH:MM:SS"; any other length is left out.
    if (ok && meta.DateTaken.size() == 19)
        ok = TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, meta.DateTaken.c_str()) &&
            TIFFSetField(tif, EXIFTAG_DATETIMEDIGITIZED, meta.DateTaken.c_str());
    // The new directory starts blank, so no EXIF field carries over into the main one.
    if (ok)
        ok = TIFFWriteCustomDirectory(tif, &exifOffset) == 1 && TIFFCreateDirectory(tif) == 0;

    // The main directory: the preview and the camera's tags.
    static const BYTE Version[4] = {1, 4, 0, 0};
    static const BYTE BackwardVersion[4] = {1, 1, 0, 0};
    // A placeholder: with one SubIFDs entry set, libtiff makes the next directory written the
    // child and fills in its offset.
    std::uint64_t subIfd[1] = {0};
    const std::string unique = !d.UniqueCameraModel.empty() ? d.UniqueCameraModel
        : !meta.Make.empty()                                ? meta.Make + " " + meta.Model
                                                            : std::string("Vistrel Film Scanner");
    float matrix[9], neutral[3];
    for (int i = 0; i < 9; ++i)
        matrix[i] = static_cast<float>(d.Colour.ColorMatrix[i]);
    for (int i = 0; i < 3; ++i)
        neutral[i] = static_cast<float>(d.Colour.AsShotNeutral[i]);
    // One strip holds all the preview's rows, which is why a single strip write is enough later.
    ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) &&
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pw)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(ph)) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(ph)) &&
        TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(d.Orientation)) &&
        TIFFSetField(tif, TIFFTAG_DNGVERSION, Version) &&
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, BackwardVersion) &&
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str()) &&
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix) &&
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21) &&  // D65
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral) && TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd) &&
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (ok && !meta.Make.empty())
        ok = TIFFSetField(tif, TIFFTAG_MAKE, meta.Make.c_str());
    if (ok && !meta.Model.empty())
        ok = TIFFSetField(tif, TIFFTAG_MODEL, meta.Model.c_str());
    if (ok && !meta.Description.empty())
        ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, meta.Description.c_str());
    if (ok && !meta.Software.empty())
        ok = TIFFSetField(tif, TIFFTAG_SOFTWARE, meta.Software.c_str());
    if (ok && meta.DateTaken.size() == 19)
        ok = TIFFSetField(tif, TIFFTAG_DATETIME, meta.DateTaken.c_str());
    // A 4000 dpi mosaic 5120 wide with a preview 256 wide records 200 dpi. Both axes must be
    // known, or no resolution is written.
    const int dpiX = WholeDpi(d.DpiX), dpiY = WholeDpi(d.DpiY);
    if (ok && dpiX > 0 && dpiY > 0)
        // The preview's own resolution: the mosaic's shrunk with it.
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX) * pw / d.Width) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY) * ph / d.Height) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (ok)
        ok = TIFFWriteEncodedStrip(tif, 0, small.data(), static_cast<tmsize_t>(small.size())) >= 0;
    // Ends the main directory and starts a blank one, so every tag the mosaic needs is set anew.
    if (ok)
        ok = TIFFWriteDirectory(tif) == 1;

    // The sub-directory: the mosaic.
    static const std::uint16_t RepeatDim[2] = {2, 2};
    static const BYTE Pattern[4] = {2, 1, 1, 0};  // blue, green / green, red
    static const BYTE PlaneColour[3] = {0, 1, 2};
    float black[4], cropOrigin[2] = {static_cast<float>(cropX), static_cast<float>(cropY)},
                    cropSize[2] = {static_cast<float>(cropW), static_cast<float>(cropH)};
    for (int i = 0; i < 4; ++i)
        black[i] = static_cast<float>(d.BlackLevel[i]);
    std::uint32_t white[1] = {d.WhiteLevel};
    // Subfile type 0 marks the full-resolution image. The default strip size depends on the width
    // and sample format, so those are set before it is asked for.
    ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) &&
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(d.Width)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(d.Height)) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, d.BitsPerSample) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) &&
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, RepeatDim) &&
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, Pattern) && TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, PlaneColour) &&
        TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1) && TIFFSetField(tif, TIFFTAG_BLACKLEVELREPEATDIM, RepeatDim) &&
        TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 4, black) && TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white) &&
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPORIGIN, cropOrigin) &&
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPSIZE, cropSize);
    // Mosaic rows are packed without padding: 100 samples of 16 bits take 200 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(d.Width) * (d.BitsPerSample / 8);
    for (int r = 0; ok && r < d.Height; ++r) {
        auto* row = const_cast<BYTE*>(static_cast<const BYTE*>(mosaic) + rowBytes * r);
        ok = TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(r), 0) == 1;
    }
    if (ok)
        ok = TIFFWriteDirectory(tif) == 1;
    // Runs on failure too, to release the handle, and must come before the patch, which needs the
    // finished file.
    TIFFClose(tif);
    if (ok)
        ok = SubIfdsAsLong(output);
    if (!ok)
        output.clear();
    return ok ? TRUE : FALSE;
}
