// What lies in the simulated scanner: a scene drawn by our own code, as a positive picture.
//
// Pure functions of the media kind and the picture size, so a test can draw the same scene the
// device "saw" and compare a developed picture with it. The scene is laid out in proportions of
// the picture, so every size shows the same content (colour patches at the top, grey steps,
// fine lines, text at the bottom); it is never symmetric top to bottom or left to right.
#pragma once

#include <vector>

#include "platform/WinTypes.h"

enum class SimMedia { NegativeFilm, SlideFilm, BwFilm, Photo, BusinessCard };

// True for the media that lie in the backlit film holder.
bool IsFilm(SimMedia media);

// An RGB picture, rows top to bottom, three bytes R, G, B per pixel.
struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<BYTE> Pixels;

    const BYTE* At(int x, int y) const { return &Pixels[(static_cast<size_t>(y) * Width + x) * 3]; }
    BYTE* At(int x, int y) { return &Pixels[(static_cast<size_t>(y) * Width + x) * 3]; }
};

// A flat region of the scene (a colour patch or a grey step) and its colour.
struct ScenePatch {
    int Left, Top, Right, Bottom;  // pixels, right and bottom exclusive
    BYTE R, G, B;
};

// The scene as the viewer should finally see it: film frames as positives (the film's own
// inversion is applied when the sensor looks through it, see SimFrames), B&W film in grey.
RgbImage DrawScene(SimMedia media, int width, int height);

// The flat patches of the scene at that size (colour patches first, then the grey steps),
// each shrunk by a margin so that its interior is far from any edge.
std::vector<ScenePatch> ScenePatches(SimMedia media, int width, int height);

// The fields of dark bars on the light ground (below the grey steps), each shrunk by a period so
// that only whole bars lie inside; none on a business card.
std::vector<ScenePatch> SceneBarFields(SimMedia media, int width, int height);
