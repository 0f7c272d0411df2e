#include "RAW8ToRGB24.h"

#include <cassert>

RAW8ToRGB24::RAW8ToRGB24(int paddedHeight, int paddedWidth, const BYTE* padded)
    : PaddedHeight(paddedHeight), PaddedWidth(paddedWidth), Padded(padded)
{
}

void RAW8ToRGB24::SetCentre(int row, int column)
{
    assert(Padded != nullptr);
    assert(row >= 0 && row + 4 < PaddedHeight && column >= 0 && column + 4 < PaddedWidth);
    Centre = Padded + static_cast<size_t>(row + 2) * PaddedWidth + (column + 2);
}

// The 1-6-1 smoothing of a site's own colour on its same-colour lattice.
int RAW8ToRGB24::OwnColourSmoothed() const
{
    return 36 * S(0, 0) + 6 * (S(-2, 0) + S(2, 0) + S(0, -2) + S(0, 2)) +
           (S(-2, -2) + S(-2, 2) + S(2, -2) + S(2, 2));
}

// Green at a blue or red site: the four adjacent greens and the eight of the next ring.
int RAW8ToRGB24::GreenAtColourSite() const
{
    return 14 * (S(-1, 0) + S(1, 0) + S(0, -1) + S(0, 1)) +
           (S(-2, -1) + S(-2, 1) + S(-1, -2) + S(-1, 2) + S(1, -2) + S(1, 2) + S(2, -1) + S(2, 1));
}

// Green at a green site, smoothed over its diagonal and distance-two neighbours.
int RAW8ToRGB24::GreenAtGreenSite() const
{
    return 24 * S(0, 0) + 8 * (S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1)) +
           2 * (S(-2, 0) + S(2, 0) + S(0, -2) + S(0, 2));
}

// The colour of the left and right neighbours, with their counterparts two rows away.
int RAW8ToRGB24::HorizontalPair() const
{
    return 24 * (S(0, -1) + S(0, 1)) + 4 * (S(-2, -1) + S(-2, 1) + S(2, -1) + S(2, 1));
}

// The colour of the upper and lower neighbours, with their counterparts two columns away.
int RAW8ToRGB24::VerticalPair() const
{
    return 24 * (S(-1, 0) + S(1, 0)) + 4 * (S(-1, -2) + S(-1, 2) + S(1, -2) + S(1, 2));
}

int RAW8ToRGB24::DiagonalFour() const
{
    return S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1);
}

void RAW8ToRGB24::EstimateBlueSite(int row, int column)
{
    SetCentre(row, column);
    AccB = OwnColourSmoothed() >> 6;
    AccG = GreenAtColourSite() >> 6;
    AccR = (DiagonalFour() * 16) >> 6;
    B = Limit(AccB);
    G = Limit(AccG);
    R = Limit(AccR);
}

void RAW8ToRGB24::EstimateGreenInBlueRow(int row, int column)
{
    SetCentre(row, column);
    AccB = HorizontalPair() >> 6;
    AccG = GreenAtGreenSite() >> 6;
    AccR = VerticalPair() >> 6;
    B = Limit(AccB);
    G = Limit(AccG);
    R = Limit(AccR);
}

void RAW8ToRGB24::EstimateGreenInRedRow(int row, int column)
{
    SetCentre(row, column);
    AccB = VerticalPair() >> 6;
    AccG = GreenAtGreenSite() >> 6;
    AccR = HorizontalPair() >> 6;
    B = Limit(AccB);
    G = Limit(AccG);
    R = Limit(AccR);
}

void RAW8ToRGB24::EstimateRedSite(int row, int column)
{
    SetCentre(row, column);
    AccB = DiagonalFour() >> 2;
    AccG = GreenAtColourSite() >> 6;
    AccR = OwnColourSmoothed() >> 6;
    B = Limit(AccB);
    G = Limit(AccG);
    R = Limit(AccR);
}
