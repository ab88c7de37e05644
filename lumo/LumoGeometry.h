#pragma once
// Geometry shared by the canvases: cubic Bezier flattening, the Bezier outline of an ellipse,
// even-odd polygon spans and polygon clipping against the canvas.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "lumo/LumoCommon.h"

struct TPointF {
  double X = 0, Y = 0;
};

std::vector<TPointF> ToPointsF(const std::vector<TPoint>& Points);

// Appends the vertices of one cubic segment after its first point: the end point when the
// flatness measure d = |e1 x e2| + |e2 x e3| has d x d below Threshold, else the two halves
// (split at t = 1/2), first half first. Splitting stops 16 levels deep, so huge coordinates
// cannot run away.
void BezierVertices(const TPointF& P0, const TPointF& P1, const TPointF& P2, const TPointF& P3, double Threshold,
                    std::vector<TPointF>& Out);

// The points of a Bezier path (first point, then three per segment) flattened into a polyline;
// empty unless Count >= 4 and Count - 1 is a multiple of 3.
std::vector<TPointF> FlattenPolyBezier(const TPoint* Points, int32_t Count, double Threshold);

// The 13 control points of the four quarter segments of the ellipse in a bounding rectangle,
// starting and ending at the middle of the right side.
std::array<TPoint, 13> EllipseBezierPoints(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// The pixel runs [X0, X1) of row Y whose centres lie inside the polygon (even-odd rule).
void PolygonSpans(const std::vector<TPointF>& Points,
                  const std::function<void(int32_t Y, int32_t X0, int32_t X1)>& Span);

// Clips a polygon against the rectangle (-Margin, -Margin)..(Width + Margin, Height + Margin),
// edge by edge; crossings become rounded intersection points. The result is closed (its last
// point repeats the first) or empty when fewer than 3 points remain.
std::vector<TPointF> ClipPolygon(const std::vector<TPointF>& Points, int32_t Width, int32_t Height, int32_t Margin);
