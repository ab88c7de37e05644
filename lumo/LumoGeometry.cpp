/*
 * Turns curves and polygons into plain vertex lists and pixel runs. Bezier paths are split
 * recursively into line vertices, an ellipse becomes thirteen control points that can go through
 * the same flattening, and polygons are either scanned row by row or cut against an enlarged
 * canvas rectangle. No state is kept between calls, and the Bezier routines append to Out, so
 * several segments can be joined in one list.
 */
#include "lumo/LumoGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Caps one segment at 2^16 = 65536 vertices, even when Threshold can never be met.
constexpr int kMaxDepth = 16;

TPointF Mid(const TPointF& A, const TPointF& B) { return {(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }

// Twice the signed area of triangle ABC, so it is 0 when the three points are collinear.
double Cross(const TPointF& A, const TPointF& B, const TPointF& C) {
  return (B.X - A.X) * (C.Y - B.Y) - (B.Y - A.Y) * (C.X - B.X);
}

void Subdivide(const TPointF& P0, const TPointF& P1, const TPointF& P2, const TPointF& P3, double Threshold,
               int Depth, std::vector<TPointF>& Out) {
  // For (0,0), (0,10), (10,10), (10,0) both products are -100, so d is 200 and d * d is 40000; a
  // Threshold at or below that splits the curve at m = (5, 7.5).
  const double d = std::abs(Cross(P0, P1, P2)) + std::abs(Cross(P1, P2, P3));
  if (d * d < Threshold || Depth >= kMaxDepth) {
    Out.push_back(P3);
    return;
  }
  const TPointF a = Mid(P0, P1), b = Mid(P1, P2), c = Mid(P2, P3);
  const TPointF ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
  Subdivide(P0, a, ab, m, Threshold, Depth + 1, Out);
  Subdivide(m, bc, c, P3, Threshold, Depth + 1, Out);
}

TPointF F(const TPoint& P) { return {static_cast<double>(P.X), static_cast<double>(P.Y)}; }

}  // namespace

std::vector<TPointF> ToPointsF(const std::vector<TPoint>& Points) {
  std::vector<TPointF> out;
  for (const TPoint& p : Points) out.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
  return out;
}

void BezierVertices(const TPointF& P0, const TPointF& P1, const TPointF& P2, const TPointF& P3, double Threshold,
                    std::vector<TPointF>& Out) {
  Subdivide(P0, P1, P2, P3, Threshold, 0, Out);
}

std::vector<TPointF> FlattenPolyBezier(const TPoint* Points, int32_t Count, double Threshold) {
  std::vector<TPointF> out;
  if (Points == nullptr || Count < 4 || (Count - 1) % 3 != 0) return out;
  // Each segment appends only the vertices after its first point, so the start of the path has to
  // be added here.
  out.push_back(F(Points[0]));
  for (int32_t i = 0; i + 3 < Count; i += 3)
    BezierVertices(F(Points[i]), F(Points[i + 1]), F(Points[i + 2]), F(Points[i + 3]), Threshold, out);
  return out;
}

std::array<TPoint, 13> EllipseBezierPoints(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // 0.44771525 / 2 of the size puts the inner control points where a circle's quarter lies.
  const auto ox = static_cast<int32_t>(std::nearbyint((X2 - X1) * 0.44771525 / 2));
  const auto oy = static_cast<int32_t>(std::nearbyint((Y2 - Y1) * 0.44771525 / 2));
  // In the box 0, 0, 100, 100 both offsets are 22 and the first quarter runs (100,50), (100,22),
  // (78,0), (50,0).
  const int32_t cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  return {{{X2, cy}, {X2, Y1 + oy}, {X2 - ox, Y1}, {cx, Y1}, {X1 + ox, Y1}, {X1, Y1 + oy}, {X1, cy},
           {X1, Y2 - oy}, {X1 + ox, Y2}, {cx, Y2}, {X2 - ox, Y2}, {X2, Y2 - oy}, {X2, cy}}};
}

void PolygonSpans(const std::vector<TPointF>& Points,
                  const std::function<void(int32_t Y, int32_t X0, int32_t X1)>& Span) {
  if (Points.size() < 3) return;
  double top = Points[0].Y, bottom = Points[0].Y;
  for (const TPointF& p : Points) top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
  std::vector<double> xs;
  for (auto y = static_cast<int32_t>(std::floor(top)); y <= static_cast<int32_t>(std::ceil(bottom)); ++y) {
    const double cy = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < Points.size(); ++i) {
      const TPointF& a = Points[i];
      const TPointF& b = Points[(i + 1) % Points.size()];
      // The half-open test counts a vertex on the scan line once where the outline passes through
      // it, and it skips horizontal edges, so b.Y - a.Y is never 0 here.
      if ((a.Y <= cy) != (b.Y <= cy)) xs.push_back(a.X + (cy - a.Y) * (b.X - a.X) / (b.Y - a.Y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centre x + 0.5 lies in [xs[i], xs[i + 1]).
      const auto x0 = static_cast<int32_t>(std::ceil(xs[i] - 0.5));
      // Crossings at 0 and 4 give x0 = 0 and x1 = 4, so pixels 0 to 3 are filled; a neighbour
      // starting at 4 neither overlaps them nor leaves a gap.
      const auto x1 = static_cast<int32_t>(std::ceil(xs[i + 1] - 0.5));
      if (x1 > x0) Span(y, x0, x1);
    }
  }
}

std::vector<TPointF> ClipPolygon(const std::vector<TPointF>& Points, int32_t Width, int32_t Height, int32_t Margin) {
  struct Edge {
    bool Vertical;  // a limit on x (else on y)
    double Limit;
    bool KeepAbove;  // inside means coordinate > limit (else < limit)
  };
  const Edge edges[] = {{true, -static_cast<double>(Margin), true},
                        {false, -static_cast<double>(Margin), true},
                        {true, static_cast<double>(Width) + Margin, false},
                        {false, static_cast<double>(Height) + Margin, false}};
  std::vector<TPointF> in = Points, out;
  for (const Edge& e : edges) {
    out.clear();
    const auto coord = [&](const TPointF& p) { return e.Vertical ? p.X : p.Y; };
    const auto inside = [&](const TPointF& p) { return e.KeepAbove ? coord(p) > e.Limit : coord(p) < e.Limit; };
    for (size_t i = 0; i < in.size(); ++i) {
      const TPointF& a = in[i];
      const TPointF& b = in[(i + 1) % in.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) {
        // The ends lie on different sides of the limit, so the divisor is not 0. With Margin 10,
        // the edge (-30,0) to (10,20) gives t = 0.5 and the point (-10,10).
        const double t = (e.Limit - coord(a)) / (coord(b) - coord(a));
        out.push_back({std::nearbyint(a.X + t * (b.X - a.X)), std::nearbyint(a.Y + t * (b.Y - a.Y))});
      }
    }
    in.swap(out);
  }
  if (in.size() < 3) return {};
  if (in.back().X != in.front().X || in.back().Y != in.front().Y) in.push_back(in.front());
  return in;
}
