// RAW8ToRGB24: the four demosaicing estimators over a padded 8-bit Bayer mosaic.
//
// The mosaic is padded by two pixels on every side (see RawUtil::Demosaic), so a 5 x 5 window
// around any mosaic pixel stays inside the buffer. Each estimator takes a pixel position in
// mosaic coordinates and leaves the three bytes B, G, R of its estimate in the object.
// Created for one demosaicing pass on the streaming thread; no other thread sees it.
#pragma once

#include "platform/WinTypes.h"

class RAW8ToRGB24 {
public:
    // paddedHeight/paddedWidth are H + 4 and W + 4; padded points at the padded mosaic.
    RAW8ToRGB24(int paddedHeight, int paddedWidth, const BYTE* padded);

    // Blue at even row / even column, green in a blue row (even row / odd column), green in a
    // red row (odd row / even column), red at odd row / odd column.
    void EstimateBlueSite(int row, int column);
    void EstimateGreenInBlueRow(int row, int column);
    void EstimateGreenInRedRow(int row, int column);
    void EstimateRedSite(int row, int column);

    BYTE B = 0, G = 0, R = 0;  // the last estimate

private:
    // Sample dy rows below and dx columns right of the centre (padded coordinates).
    int S(int dy, int dx) const { return Centre[dy * PaddedWidth + dx]; }
    void SetCentre(int row, int column);
    int OwnColourSmoothed() const;
    int GreenAtColourSite() const;
    int GreenAtGreenSite() const;
    int HorizontalPair() const;
    int VerticalPair() const;
    int DiagonalFour() const;
    static BYTE Limit(int v) { return static_cast<BYTE>(v > 255 ? 255 : v); }

    [[maybe_unused]] int PaddedHeight;  // for the bounds assertion
    int PaddedWidth;
    const BYTE* Padded;
    const BYTE* Centre = nullptr;
    int AccB = 0, AccG = 0, AccR = 0;
};
