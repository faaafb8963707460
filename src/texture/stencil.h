// The projection stencil: a picture laid flat over the viewport, moved, turned and scaled in
// screen space. The window shows it as a see-through overlay; a projection stroke copies into each
// vertex under the brush the stencil colour lying over that vertex on screen.
//
// What a stroke copies is what an offscreen RGB8 colour buffer would hold after being cleared to
// grey 0.15 and having the transformed picture drawn into it at full opacity. That buffer is
// never made: the colour of any one pixel is worked out directly, so the result does not depend on
// a display, a graphics driver or the viewport's size.
//
// Coordinates are window pixels with the origin at the bottom left (OpenGL's), unless a name says
// otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "scene/types.h"
#include "texture/texture_loader.h"

namespace kerovan {

struct TProjectionStencil {
  bool Shown = false;
  // Which of the handles the user is holding down.
  bool MoveKey = false, RotateKey = false, ScaleKey = false;
  float Rect[4] = {420, 100, 500, 500}; // x, y, w, h of the untransformed picture
  float Pivot[2] = {670, 350};          // the centre of Rect, kept by updatePivot
  float Translation[2] = {0, 0};
  float Angle = 0; // degrees, counter-clockwise
  float ScaleFactor[2] = {1, 1};
  float Visibility = 0.5f; // opacity of the overlay in the window; projection ignores it
};

// The grey the offscreen copy is cleared to, as its RGB8 buffer stores it: round(0.15 * 255).
inline constexpr uint8_t kStencilBackgroundByte = 38;

// Sets Pivot to the centre of Rect: (x + w / 2, y + h / 2).
void updatePivot(TProjectionStencil& s);

// Where the stencil quad goes in the window:
//   translate(Translation) x translate(c) x rotateZ(Angle) x scale(ScaleFactor, 1) x translate(-c)
// with c the centre of Rect (always worked out from Rect, so a stale Pivot cannot move the turning
// point). The window draws the quad (x, y)-(x + w, y + h), texture coordinates (0, 0)-(1, 1),
// through this matrix.
Matrix4 stencilTransform(const TProjectionStencil& s);

// Fits a pw x ph picture into the current Rect keeping its proportions: with
// b = min(w / pw, h / ph), w becomes pw b and h becomes ph b; x and y stay; Pivot follows the new
// centre. A picture size of 0 or less changes nothing.
void fitStencilPicture(TProjectionStencil& s, int32_t pw, int32_t ph);

// The colour the offscreen copy holds at window point (px, py); a pixel's centre is
// (col + 0.5, row + 0.5). The point is taken back through the inverse of stencilTransform; inside
// the quad [x, x + w) x [y, y + h) the picture is sampled there (bilinear, clamp-to-edge, the
// canvas's rule; texture row 0 at the quad's bottom), anywhere else, or when the transform is
// singular (a scale factor of 0) or not finite, or when the picture is not one the loaders make
// (3 or 4 channels, all its bytes present), it is the background. Red, green and blue are stored
// as bytes and read back as byte / 255; a picture's own alpha is not used (the copy is opaque)
// and the alpha returned is always 1.
TRGBA stencilColourAt(const TProjectionStencil& s, const TTexturePixels& picture, double px,
                      double py);

// One projection step. For each position j of `footprint` (v = footprint[j]) and each half
// (direct from RestVertices[centre], then mirror from RestVertices[mirrorCentre] when `symmetry`
// is on and mirrorCentre is not -1): when the exact distance from the half's centre to
// Vertices[v] is at most `radius` and v is free or touched (not frozen), Vertices[v] is projected
// with ProjectToScreen and the pixel read is the one its rounded screen position names — column
// round(sx), top-origin row round(sy), halves to even, the cell the screen grid files the vertex
// under — which is bottom-origin row H - 1 - round(sy). Colors[v] becomes stencilColourAt at that
// pixel's centre (alpha 1 included) and v is appended to `touched`; a vertex inside both radii
// is painted, and listed, twice. Depth is never looked at: hidden and back-facing vertices are
// painted like visible ones. Pixels off the viewport are worked out like any other (the transformed
// picture where it reaches, else the background). Indices outside the mesh's arrays are skipped;
// a centre outside them skips its half.
void ProjectStencilStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, int32_t centre,
                        int32_t mirrorCentre, bool symmetry, float radius,
                        const TProjectionStencil& s, const TTexturePixels& picture,
                        const FrameMatrices& frame, std::vector<int32_t>& touched);

} // namespace kerovan
