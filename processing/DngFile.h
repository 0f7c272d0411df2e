// The raw still as a digital negative: the sensor's Bayer mosaic as the scanner sent it, with
// what a raw developer needs to develop it again (the CFA layout, black and white levels, the
// colour balance and a colour matrix, the frame to crop, the turn) and a small developed preview.
// Written with libtiff's DNG tags.
//
// Layout: the main directory holds the preview (8-bit RGB, at most PreviewSide pixels across)
// with the camera's tags (DNGVersion 1.4, Make, Model, UniqueCameraModel, ColorMatrix1 with
// CalibrationIlluminant1 D65, AsShotNeutral, Orientation, the date, the program, the
// description, the resolution) and an EXIF directory; its one sub-directory holds the mosaic,
// uncompressed, 8 or 16 bits (CFAPattern blue, green / green, red; BlackLevel per 2 x 2 cell,
// WhiteLevel, DefaultCropOrigin/Size).
//
// The colour. The chain develops a mosaic in this order: per channel an offset and a gain
// g = (clamp(gain, 0, 255) + 128) / 256, the tone curve (the same for the three channels),
// demosaicing, the output matrix M (rows Y, U, V from R, G, B, in 1/64; the colour balance is
// folded into its columns), and the conversion of YUV to R, G, B:
//     R = 1.164 Y + 1.596 V,  G = 1.164 Y - 0.392 U - 0.813 V,  B = 1.164 Y + 2.017 U.
// Call that conversion C. Leaving the tone curve aside (it is applied to every channel alike),
// the camera's R, G, B reach the picture's R, G, B through
//     A = C * (M / 64) * diag(gR, gG, gB).
// The picture's R, G, B are sRGB. So:
//  - the camera's neutral, what comes out grey, is n = A^-1 * (1, 1, 1): AsShotNeutral is n
//    divided by its green;
//  - the camera's view of a colour given in XYZ is A^-1 * S * XYZ, where S is the standard
//    matrix from XYZ to linear sRGB (D65): ColorMatrix1 is A^-1 * S, scaled so that the D65
//    white (which S takes to 1, 1, 1) gives n with its largest component 1.
// A matrix that cannot be inverted (all zero, a row of zeros) gives the identity balance and
// the plain sRGB matrix S.
//
// Threads: pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "ImageCodecs.h"
#include "PictureTags.h"
#include "RawUtil.h"

// The longest side of the preview.
constexpr int DngPreviewSide = 256;

struct DngColour {
    double AsShotNeutral[3] = {1, 1, 1};  // camera R, G, B; green 1
    double ColorMatrix[9] = {};  // XYZ to camera, rows R, G, B
};

// The neutral and the matrix of the settings in use (the derivation above).
DngColour DngColourOf(const RawProcessSettings& settings);

struct DngDescription {
    int Width = 0;  // the mosaic: even sizes, rows top to bottom, blue at the top left
    int Height = 0;
    int BitsPerSample = 8;  // 8, or 16 for a sum of stills
    unsigned WhiteLevel = 255;
    unsigned BlackLevel[4] = {};  // per cell position: blue, green (row 0), green, red (row 1)
    DngColour Colour;
    std::string UniqueCameraModel;  // empty: Make and Model, else "Vistrel Film Scanner"
    int CropX = 0, CropY = 0, CropWidth = 0, CropHeight = 0;  // in the mosaic, from its top; 0 wide: all
    int Orientation = 1;  // TIFF's 1..8 (TiffOrientationOfTurn)
    double DpiX = 0, DpiY = 0;  // 0: none
    PictureMetadata Metadata;  // make, model, date taken, program, description
};

// TIFF's Orientation for a rotate/flip code 0..7 of the image list (ImageOrientation.h).
int TiffOrientationOfTurn(int code);

// The black level of each cell position from the settings' offsets: an offset below its bias
// of 64 takes that much off the sensor's values before anything else.
void DngBlackLevels(const RawProcessSettings& settings, unsigned scale, unsigned (&levels)[4]);

// The DNG file of a mosaic: `mosaic` holds Width x Height samples of BitsPerSample (8: bytes;
// 16: native 16-bit words), `preview` the developed picture (any size; shrunk to the
// preview). FALSE, output empty, for an invalid description or when libtiff fails.
BOOL EncodeDng(const DngDescription& description, const void* mosaic, const PictureView& preview,
               std::vector<BYTE>& output);
