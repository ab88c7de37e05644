// Bezier flattening, ellipse control points, even-odd spans and polygon clipping.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lumo/LumoGeometry.h"

namespace {

TEST(LumoGeometry, BezierSplitsUntilFlatEnough) {
  std::vector<TPointF> v;
  BezierVertices({0, 0}, {1, 0}, {2, 0}, {3, 0}, 100.0, v);  // a straight segment: its end point only
  // The start point is never added, so a caller that needs it must put it in first.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].X, 3);
  v.clear();
  BezierVertices({0, 0}, {0, 100}, {100, 100}, {100, 0}, 100.0, v);
  EXPECT_GT(v.size(), 4u);
  EXPECT_EQ(v.back().X, 100);
  EXPECT_EQ(v.back().Y, 0);
  std::vector<TPointF> finer;
  // The same curve with a smaller tolerance has to be split further and so yields more points.
  BezierVertices({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.5, finer);
  EXPECT_GT(finer.size(), v.size());
  std::vector<TPointF> huge;
  // At this size the tolerance is out of reach, so only the depth limit ends the splitting; 65536
  // is 2^16, the most that sixteen halvings can give.
  BezierVertices({0, 0}, {0, 1e12}, {1e12, 1e12}, {1e12, 0}, 0.5, huge);
  EXPECT_LE(huge.size(), 65536u);  // splitting stops at its depth limit
}

TEST(LumoGeometry, PolyBezierTakesOnePlusThreePointsPerSegment) {
  const TPoint p[7] = {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {20, 30}, {10, 40}, {0, 40}};
  // Five points are one segment and one point left over. The result is empty; the complete first
  // segment is not drawn on its own.
  EXPECT_TRUE(FlattenPolyBezier(p, 5, 1.0).empty());
  EXPECT_TRUE(FlattenPolyBezier(p, 3, 1.0).empty());
  const auto two = FlattenPolyBezier(p, 7, 1.0);
  // Unlike BezierVertices, the result includes the start point, so two segments give at least
  // three points.
  ASSERT_GE(two.size(), 3u);
  EXPECT_EQ(two.front().X, 0);
  EXPECT_EQ(two.back().Y, 40);
}

TEST(LumoGeometry, EllipsePointsStartAndEndOnTheRightSide) {
  const auto p = EllipseBezierPoints(0, 0, 100, 50);
  EXPECT_EQ(p[0], (TPoint{100, 25}));
  EXPECT_EQ(p[1], (TPoint{100, 11}));  // round(50 x 0.44771525 / 2) = 11
  EXPECT_EQ(p[2], (TPoint{78, 0}));    // round(100 x 0.44771525 / 2) = 22
  EXPECT_EQ(p[3], (TPoint{50, 0}));
  EXPECT_EQ(p[6], (TPoint{0, 25}));
  EXPECT_EQ(p[9], (TPoint{50, 50}));
  // Thirteen points make four segments, running right, top, left, bottom and back to the start.
  EXPECT_EQ(p[12], p[0]);
}

TEST(LumoGeometry, SpansFollowTheEvenOddRule) {
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> rows;
  // Spans are half-open: {1, 4} covers pixels 1, 2 and 3. The bottom edge is left out in the same
  // way, so a shape from y = 1 to 3 fills rows 1 and 2.
  const auto collect = [&](int32_t y, int32_t x0, int32_t x1) { rows[y].emplace_back(x0, x1); };
  PolygonSpans({{1, 1}, {4, 1}, {4, 3}, {1, 3}}, collect);  // pixels 1..3 of rows 1 and 2
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::pair<int32_t, int32_t>>{{1, 4}}));
  EXPECT_EQ(rows[2], rows[1]);
  // Two overlapping squares traced as one outline: the overlap is a hole.
  rows.clear();
  // Row 1 crosses the outline at x = 0, 2, 4 and 6. Taken in pairs these give 0..2 and 4..6,
  // leaving 2..4 empty.
  PolygonSpans({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 0.5}, {4, 0.5}, {4, 4}, {0, 4}}, collect);
  EXPECT_EQ(rows[1], (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {4, 6}}));
  rows.clear();
  // Two points enclose no area, so the callback is never called.
  PolygonSpans({{0, 0}, {5, 5}}, collect);
  EXPECT_TRUE(rows.empty());
}

TEST(LumoGeometry, ClippingAgainstTheCanvas) {
  const auto inside = ClipPolygon({{1, 1}, {5, 1}, {5, 5}}, 10, 10, 1);
  ASSERT_EQ(inside.size(), 4u);  // closed by repeating the first point
  EXPECT_EQ(inside.back().X, 1);
  const auto cut = ClipPolygon({{-20, 5}, {5, 5}, {5, 8}}, 10, 10, 1);
  // The corner at -20 must be gone, replaced by points close to the canvas edge.
  for (const TPointF& p : cut) EXPECT_GT(p.X, -2);
  // A polygon wholly outside gives no points at all, not even a closing one.
  EXPECT_TRUE(ClipPolygon({{-20, -20}, {-10, -20}, {-10, -10}}, 10, 10, 1).empty());
}

}  // namespace
