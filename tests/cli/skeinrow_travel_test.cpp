// One pen-down per shape: the order in which a shape's pieces are drawn on literal
// pictures, the travel between them staying on the ink, and on drawn artwork (a C, a
// comb, a thick spiral, bold glyphs, a page of text) the paths per layer against the
// shapes and the drawn length against drawing each piece on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/shape_helpers.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/trace/trace.h"
#include "tools/skeinrow/travel/travel.h"

namespace clitest {
namespace {

using skeinrow::DrawnPath;
using skeinrow::kPi;
using skeinrow::Path;
using skeinrow::Point;

// A picture's shapes, their pieces and each piece traced by the fill on a buffer of its
// own, its path relative to the picture's centre, as the command traces them.
struct Traced {
  skeinrow::RgbaImage image;
  skeinrow::RegionSet ink;
  std::vector<skeinrow::PieceSet> pieceSets;
  std::vector<Path> paths;  // set after set
};

Traced TracePicture(const std::vector<std::string>& picture, int spacing) {
  Traced traced;
  traced.image = TextImage(picture);
  traced.ink = stagetest::RegionsOf(traced.image, 0);
  for (const skeinrow::Region& region : traced.ink.regions) {
    traced.pieceSets.push_back(skeinrow::DecomposeRegion(traced.ink, region, spacing));
    const skeinrow::PieceSet& set = traced.pieceSets.back();
    for (const skeinrow::Piece& piece : set.pieces) {
      const skeinrow::RgbaImage own = stagetest::PieceImage(set, piece);
      quarnet::FillRequest request;
      request.pixels = own.pixels.data();
      request.width = own.width;
      request.height = own.height;
      request.spacing = spacing;
      quarnet::WorkingMemory memory = quarnet::ObtainWorkingMemory(own.width, own.height, SIZE_MAX);
      EXPECT_NE(memory.points, nullptr);
      const quarnet::FillResult result = quarnet::TraceFill(request, memory);
      Path path;
      for (int32_t i = 0; i < result.vertexCount; ++i) {
        path.push_back(Point{
            result.points[i].x + piece.box.left + own.width * 0.5 - traced.image.width * 0.5,
            result.points[i].y + piece.box.top + own.height * 0.5 - traced.image.height * 0.5});
      }
      quarnet::ReleaseWorkingMemory(memory);
      traced.paths.push_back(path);
    }
  }
  return traced;
}

// The distance from a point (pixels from the image's corner) to the nearest covered
// pixel, each pixel the unit square at its column and row; 3 when none is within 2.
double InkDistance(const skeinrow::RgbaImage& image, double x, double y) {
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  double best = 3.0;
  for (int j = py - 2; j <= py + 2; ++j) {
    for (int i = px - 2; i <= px + 2; ++i) {
      if (i < 0 || j < 0 || i >= image.width || j >= image.height) continue;
      if (image.pixels[(static_cast<size_t>(j) * image.width + i) * 4 + 3] == 0) continue;
      const double dx = std::max({i - x, 0.0, x - (i + 1)});
      const double dy = std::max({j - y, 0.0, y - (j + 1)});
      best = std::min(best, std::hypot(dx, dy));
    }
  }
  return best;
}

// The largest ink distance along a polyline relative to the image's centre, sampled
// every eighth of a pixel.
double FurthestFromInk(const skeinrow::RgbaImage& image, const std::vector<Point>& line) {
  double furthest = 0.0;
  for (size_t k = 0; k < line.size(); ++k) {
    const Point a = k == 0 ? line[0] : line[k - 1];
    const Point b = line[k];
    const int samples =
        std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 8)));
    for (int s = 0; s <= samples; ++s) {
      const double t = static_cast<double>(s) / samples;
      furthest = std::max(furthest, InkDistance(image, a.x + t * (b.x - a.x) + image.width * 0.5,
                                                a.y + t * (b.y - a.y) + image.height * 0.5));
    }
  }
  return furthest;
}

// The visits as letters: each piece by its letter in the order of the shape's pieces, a
// quote after it when drawn last vertex first (or from its bottom end), then ^ when drawn
// out and back in one visit, > for its out half and < for its back half.
std::string VisitLetters(const std::vector<skeinrow::PieceVisit>& visits) {
  std::string letters;
  for (const skeinrow::PieceVisit& visit : visits) {
    if (!letters.empty()) letters += ' ';
    letters += static_cast<char>('a' + visit.piece % 26);
    if (visit.reversed) letters += '\'';
    if (visit.form == skeinrow::VisitForm::kOutAndBack) letters += '^';
    if (visit.form == skeinrow::VisitForm::kOut) letters += '>';
    if (visit.form == skeinrow::VisitForm::kBack) letters += '<';
  }
  return letters;
}

double Length(const std::vector<Point>& line) {
  double length = 0.0;
  for (size_t k = 1; k < line.size(); ++k)
    length += std::hypot(line[k].x - line[k - 1].x, line[k].y - line[k - 1].y);
  return length;
}

// Literal pictures (every piece named in skeinrow_pieces_test): the order of the pieces,
// one path a shape, the travel on covered pixels and its length in Path::travel.
TEST(SkeinrowTravel, LiteralPieceOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    int spacing;
    const char* order;
  };
  const Case cases[] = {
      // From the bar's far end: the bar, one arm (reached up through itself), the other.
      {"a U", {"##...##", "##...##", "##...##", "#######"}, 4, "c' a b'"},
      // The bottom, one side up, the other side reached through itself and drawn up, the
      // top.
      {"an O", {"#######", "##...##", "##...##", "#######"}, 4, "d' b' c' a'"},
      {"an E",
       {"######", "######", "##....", "##....", "#####.", "#####.", "##....", "##....", "######",
        "######"},
       4,
       "c' b' a'"},
      // From the end of the first tooth: each other tooth reached through itself and
      // drawn back up, then the bar, whose ends lie furthest apart.
      {"a comb",
       {"###########", "###########", "#.#.#.#.#.#", "#.#.#.#.#.#", "#.#.#.#.#.#"},
       4,
       "b' c' d' e' f' g' a'"},
      // The square spiral from near its centre outwards.
      {"a square spiral",
       {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#.###.#", "#.#.....#",
        "#.#######"},
       4,
       "h' g f' d e i' c' a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Traced traced = TracePicture(c.picture, c.spacing);
    ASSERT_EQ(traced.ink.regions.size(), 1u);
    const std::vector<skeinrow::PieceVisit> visits =
        skeinrow::PlanVisits(traced.ink, 0, traced.pieceSets[0], traced.paths, traced.image.width,
                             traced.image.height, true);
    EXPECT_EQ(VisitLetters(visits), c.order);
    double travel = 0.0;
    for (size_t k = 1; k < visits.size(); ++k) {
      const std::vector<Point>& way = visits[k].travel;
      ASSERT_GE(way.size(), 2u);
      // From the last vertex drawn to the next piece's entry.
      const Path& before = traced.paths[visits[k - 1].piece];
      const Path& next = traced.paths[visits[k].piece];
      EXPECT_EQ(way.front(), visits[k - 1].reversed ? before.front() : before.back());
      EXPECT_EQ(way.back(), visits[k].reversed ? next.back() : next.front());
      EXPECT_EQ(FurthestFromInk(traced.image, way), 0.0);
      travel += Length(way);
    }
    const std::vector<DrawnPath> linked = skeinrow::LinkPieces(
        traced.ink, traced.pieceSets, traced.paths, traced.image.width, traced.image.height, true);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_NEAR(linked[0].travel, travel, 1e-9);
    EXPECT_EQ(FurthestFromInk(traced.image, linked[0].points), 0.0);
    // Without travel: the same order, a path a piece.
    const std::vector<DrawnPath> apart = skeinrow::LinkPieces(
        traced.ink, traced.pieceSets, traced.paths, traced.image.width, traced.image.height, false);
    EXPECT_EQ(apart.size(), traced.paths.size());
    for (const DrawnPath& path : apart) EXPECT_EQ(path.travel, 0.0);
  }
}

// Dead ends drawn out and back: a comb whose walk starts at the tip of its first tooth
// enters each other tooth from the bar, draws it out through every other sampled row
// (rows 2 and 10) and back through the row between (6), and leaves it where it entered,
// with no travel down the tooth; every stroke stays within a pixel of the ink. Drawn
// whole, the same comb travels down each of those teeth (8 rows more) and is longer.
TEST(SkeinrowTravel, DeadEndToothDrawnOutAndBack) {
  const Traced traced =
      TracePicture({"#############", "#############", "###..###..###", "###..###..###",
                    "###..###..###", "###..###..###", "###..###..###", "###..###..###",
                    "###..###..###", "###..###..###", "###..###..###"},
                   4);
  ASSERT_EQ(traced.ink.regions.size(), 1u);
  const skeinrow::InkRows ink =
      skeinrow::IndexRows(traced.ink.runs.data(), traced.ink.runs.size(), 0, traced.image.height);
  skeinrow::OutAndBack outAndBack;
  outAndBack.spacing = 4;
  outAndBack.phase = 2;  // the lattice of the rows the fill sampled on the teeth: 2, 6, 10
  outAndBack.ink = &ink;
  const double halfW = traced.image.width * 0.5, halfH = traced.image.height * 0.5;
  const std::vector<skeinrow::PieceVisit> visits =
      skeinrow::PlanVisits(traced.ink, 0, traced.pieceSets[0], traced.paths, traced.image.width,
                           traced.image.height, true, outAndBack);
  // The first tooth drawn up whole from its tip, the others out and back, the bar last.
  ASSERT_EQ(VisitLetters(visits), "b' c^ d^ a'");
  const std::vector<Point> teeth[] = {{{5, 2}, {7, 10}, {5, 6}}, {{10, 2}, {12, 10}, {10, 6}}};
  for (size_t k = 1; k <= 2; ++k) {
    std::vector<Point> drawn;
    for (const Point& p : visits[k].vertices) drawn.push_back(Point{p.x + halfW, p.y + halfH});
    EXPECT_EQ(drawn, teeth[k - 1]);
    // Left from row 6 up to the bar: no travel below the tooth's last row drawn back.
    for (const Point& p : visits[k + 1].travel) EXPECT_LE(p.y + halfH, 6.5);
    EXPECT_LT(Length(visits[k + 1].travel), 10.0);
  }
  const std::vector<DrawnPath> linked =
      skeinrow::LinkPieces(traced.ink, traced.pieceSets, traced.paths, traced.image.width,
                           traced.image.height, true, outAndBack);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_LE(FurthestFromInk(traced.image, linked[0].points), 1.0);
  const std::vector<DrawnPath> whole = skeinrow::LinkPieces(
      traced.ink, traced.pieceSets, traced.paths, traced.image.width, traced.image.height, true);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_LT(Length(linked[0].points), Length(whole[0].points));
  EXPECT_LT(linked[0].travel + 8.0, whole[0].travel);
}

// Two shapes side by side, and a shape of one piece: a path each, nothing travelled.
TEST(SkeinrowTravel, ShapesApartStayApart) {
  const Traced traced = TracePicture({"##..#", "##..#", "....#"}, 4);
  const std::vector<DrawnPath> linked = skeinrow::LinkPieces(
      traced.ink, traced.pieceSets, traced.paths, traced.image.width, traced.image.height, true);
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0].travel + linked[1].travel, 0.0);
  EXPECT_EQ(linked[0].points.size() + linked[1].points.size(),
            traced.paths[0].size() + traced.paths[1].size());
}

// --- Drawn artwork -------------------------------------------------------------------

using Polyline = std::vector<double>;

Polyline Arc(double cx, double cy, double rx, double ry, double from, double to) {
  Polyline line;
  const int steps = 32;
  for (int i = 0; i <= steps; ++i) {
    const double t = from + (to - from) * i / steps;
    line.insert(line.end(), {cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  return line;
}

// A stroke alphabet in a box 10 wide and 14 high.
std::vector<Polyline> Glyph(char which) {
  switch (which) {
    case 'S':
      return {Arc(5, 3.7, 4, 3.7, 0.1 * kPi, 1.5 * kPi),
              Arc(5, 10.5, 4, 3.5, -0.5 * kPi, 0.9 * kPi)};
    case 'w':
      return {{0, 5, 2.5, 14, 5, 7, 7.5, 14, 10, 5}};
    case 'A':
      return {{0, 14, 5, 0, 10, 14}, {2, 9, 8, 9}};
    case 'g':
      return {Arc(5, 8, 3.5, 3.5, 0, 2 * kPi), {8.5, 5, 8.5, 15}, Arc(5, 15, 3.5, 3, 0, kPi)};
    case '8':
      return {Arc(5, 3.6, 3.2, 3.2, 0, 2 * kPi), Arc(5, 10.2, 3.6, 3.6, 0, 2 * kPi)};
    case 'B':
      return {{1, 0, 1, 14},  {1, 0, 5.5, 0}, Arc(5.5, 3.5, 3.5, 3.5, -0.5 * kPi, 0.5 * kPi),
              {5.5, 7, 1, 7}, {1, 7, 6, 7},   Arc(6, 10.5, 3.5, 3.5, -0.5 * kPi, 0.5 * kPi),
              {6, 14, 1, 14}};
    case 'O':
      return {Arc(5, 7, 4.5, 6.5, 0, 2 * kPi)};
    case 'X':
      return {{0.5, 0, 9.5, 14}, {9.5, 0, 0.5, 14}};
    case 'o':
      return {Arc(5, 9.5, 4, 4, 0, 2 * kPi)};
    case 'e':
      return {{1, 9.5, 9, 9.5}, Arc(5, 9.5, 4, 4, 0, 1.75 * kPi)};
    case 'n':
      return {{1, 14, 1, 7, 3, 5, 7, 5, 9, 7, 9, 14}};
    default:
      return {};
  }
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double square = dx * dx + dy * dy;
  double t = square > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / square : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// An image of `width` x `height` transparent pixels, opaque where `covered` holds at the
// pixel's centre.
skeinrow::RgbaImage DrawImage(int width, int height,
                              const std::function<bool(double, double)>& covered) {
  skeinrow::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (covered(x + 0.5, y + 0.5))
        image.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
    }
  }
  return image;
}

// Lines of text in the stroke alphabet, glyphs `size` pixels high, strokes `half` of a
// glyph unit either side; each glyph tested only in its own box.
skeinrow::RgbaImage DrawText(const std::vector<std::string>& lines, double size, double half) {
  const double unit = size / 14.0;
  const double advance = 13.0 * unit;
  const double lineHeight = 22.0 * unit;
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  const int width = static_cast<int>(std::ceil(advance * longest + 4 * unit));
  const int height = static_cast<int>(std::ceil(lineHeight * lines.size() + 2 * unit));
  std::vector<std::vector<std::vector<Polyline>>> glyphs;
  for (const std::string& line : lines) {
    glyphs.emplace_back();
    for (char c : line) glyphs.back().push_back(Glyph(c));
  }
  const double margin = 2.0 * unit;
  return DrawImage(width, height, [&](double x, double y) {
    const int row = static_cast<int>(std::floor((y - margin) / lineHeight));
    if (row < 0 || row >= static_cast<int>(lines.size())) return false;
    const int column = static_cast<int>(std::floor((x - margin) / advance));
    for (int k = column - 1; k <= column + 1; ++k) {
      if (k < 0 || k >= static_cast<int>(glyphs[row].size())) continue;
      const double gx = (x - margin - k * advance) / unit;
      const double gy = (y - margin - row * lineHeight) / unit;
      for (const Polyline& stroke : glyphs[row][k]) {
        for (size_t i = 2; i + 1 < stroke.size(); i += 2) {
          if (SegmentDistance(gx, gy, stroke[i - 2], stroke[i - 1], stroke[i], stroke[i + 1]) <=
              half)
            return true;
        }
      }
    }
    return false;
  });
}

struct Artwork {
  const char* name;
  skeinrow::RgbaImage image;
};

std::vector<Artwork> Artworks() {
  std::vector<Artwork> artworks;
  artworks.push_back({"C", DrawImage(160, 160, [](double x, double y) {
                        const double r = std::hypot(x - 80, y - 80);
                        return r <= 62.0 && r >= 38.0 && !(x > 80 && std::fabs(y - 80) < 14.0);
                      })});
  artworks.push_back({"comb", DrawImage(180, 150, [](double x, double y) {
                        if (y >= 10 && y < 34 && x >= 10 && x < 170) return true;
                        const int tooth = static_cast<int>((x - 10) / 16);
                        return y >= 34 && y < 130 && x >= 10 && tooth < 10 &&
                               x - 10 - tooth * 16 < 8;
                      })});
  artworks.push_back({"spiral", DrawImage(200, 200, [](double x, double y) {
                        // Three turns 14 pixels wide, 28 apart.
                        const double dx = x - 100, dy = y - 100;
                        const double r = std::hypot(dx, dy);
                        double a = std::atan2(dy, dx);
                        if (a < 0.0) a += 2.0 * kPi;
                        for (int turn = 0; turn < 3; ++turn) {
                          const double along = 12.0 + 28.0 * (a + 2.0 * kPi * turn) / (2.0 * kPi);
                          if (std::fabs(r - along) <= 7.0) return true;
                        }
                        return false;
                      })});
  artworks.push_back({"SwAg8 BOX", DrawText({"SwAg8 BOX"}, 150, 1.0)});
  std::vector<std::string> page;
  const std::string letters = "SwAg8BOXoen";
  for (int line = 0; line < 12; ++line) {
    std::string text;
    for (int k = 0; k < 36; ++k)
      text += k % 6 == 5 ? ' ' : letters[(line * 7 + k * 3) % letters.size()];
    page.push_back(text);
  }
  artworks.push_back({"text page", DrawText(page, 40, 1.0)});
  return artworks;
}

// The drawing's length, and the largest distance from the ink of any segment that is
// not a segment of a piece's own path.
struct Measure {
  std::vector<size_t> paths;  // per layer
  double drawn = 0.0;
  double travel = 0.0;           // Path::travel summed
  std::vector<double> furthest;  // per layer
};

using Segment = std::array<double, 4>;

Measure MeasureDrawing(const skeinrow::RgbaImage& image, const skeinrow::Drawing& drawing,
                       const std::set<Segment>* pieceSegments) {
  Measure measure;
  for (const skeinrow::Layer& layer : drawing.layers) {
    measure.paths.push_back(layer.paths.size());
    measure.furthest.push_back(0.0);
    for (const DrawnPath& drawn : layer.paths) {
      const Path& path = drawn.points;
      measure.drawn += Length(path);
      measure.travel += drawn.travel;
      if (pieceSegments == nullptr) continue;
      for (size_t k = 1; k < path.size(); ++k) {
        const Segment segment{path[k - 1].x, path[k - 1].y, path[k].x, path[k].y};
        if (pieceSegments->count(segment) > 0) continue;
        measure.furthest.back() =
            std::max(measure.furthest.back(), FurthestFromInk(image, {path[k - 1], path[k]}));
      }
    }
  }
  return measure;
}

std::set<Segment> PieceSegments(const skeinrow::Drawing& drawing) {
  std::set<Segment> segments;
  for (const skeinrow::Layer& layer : drawing.layers) {
    for (const DrawnPath& drawn : layer.paths) {
      const Path& path = drawn.points;
      for (size_t k = 1; k < path.size(); ++k) {
        segments.insert({path[k - 1].x, path[k - 1].y, path[k].x, path[k].y});
        segments.insert({path[k].x, path[k].y, path[k - 1].x, path[k - 1].y});
      }
    }
  }
  return segments;
}

// Every artwork plain (spacing 4), at --direction 30 and crosshatched (spacing 6): at
// most 1.02 paths a shape and one more in each layer, and the travel never more than a
// pixel from the ink where the rows run along the image's own (a turned layer's travel
// follows the turned buffer's pixels, which the turn places up to half a pixel further
// out). The drawn length, travel included, against the pieces' own: at most 1.33 times
// on a C and a spiral, whose pieces form few dead ends; a comb's teeth and the legs of
// glyphs must each be entered and left by the same side, and take at most twice (2.2
// times crosshatched on the text page: a piece's path runs between its first and last
// lattice rows, up to a spacing inside its ends, and the travel to its neighbours
// crosses that gap, while the pieces' own strokes no longer double the rows where
// pieces meet). The table goes to standard output.
TEST(SkeinrowTravel, OnePenDownPerShapeOnArtwork) {
  std::printf(
      "| artwork | options | shapes | paths | drawn px | travel px | pieces apart px | ratio |\n"
      "|---|---|---|---|---|---|---|---|\n");
  const std::vector<Artwork> artworks = Artworks();
  for (size_t index = 0; index < artworks.size(); ++index) {
    const Artwork& art = artworks[index];
    const size_t shapes = stagetest::RegionsOf(art.image, 0).regions.size();
    struct Variant {
      const char* name;
      int spacing;
      double direction;
      bool crosshatch;
      std::array<double, 5> longest;  // drawn length against the pieces', per artwork
    };
    for (const Variant& variant :
         {Variant{"plain", 4, 0.0, false, {1.16, 1.27, 1.12, 1.19, 1.78}},
          Variant{"direction 30", 4, 30.0, false, {1.15, 1.53, 1.19, 1.18, 2.03}},
          Variant{"crosshatch", 6, 0.0, true, {1.24, 1.65, 1.33, 1.37, 2.19}}}) {
      SCOPED_TRACE(std::string(art.name) + ", " + variant.name);
      skeinrow::TraceSettings settings;
      settings.spacing = variant.spacing;
      settings.perShape = true;
      settings.direction = variant.direction;
      settings.crosshatch = variant.crosshatch;
      skeinrow::Drawing apart, joined;
      skeinrow::TraceSummary summary;
      settings.travelAlongInk = false;
      ASSERT_TRUE(skeinrow::TraceDrawing(art.image, settings, apart, summary).ok);
      settings.travelAlongInk = true;
      ASSERT_TRUE(skeinrow::TraceDrawing(art.image, settings, joined, summary).ok);
      const std::set<Segment> pieces = PieceSegments(apart);
      const Measure before = MeasureDrawing(art.image, apart, nullptr);
      const Measure after = MeasureDrawing(art.image, joined, &pieces);
      std::string paths;
      for (size_t count : after.paths)
        paths += (paths.empty() ? "" : " + ") + std::to_string(count);
      std::printf("| %s | %s | %zu | %s | %.0f | %.0f | %.0f | %.2f |\n", art.name, variant.name,
                  shapes, paths.c_str(), after.drawn, after.travel, before.drawn,
                  after.drawn / before.drawn);
      for (size_t k = 0; k < joined.layers.size(); ++k) {
        SCOPED_TRACE("layer at " + std::to_string(joined.layers[k].direction));
        EXPECT_LE(after.paths[k], 1.02 * shapes + 1.0);
        EXPECT_LE(after.furthest[k], 1.0);
      }
      EXPECT_LE(after.drawn, variant.longest[index] * before.drawn);
      // Out-and-back pieces draw each sampled row's vertex once, as the pieces apart do,
      // with strokes up to twice as steep (their turns counted as travel when the pieces
      // beyond are drawn between the halves).
      EXPECT_GE(after.drawn - after.travel, 0.9 * before.drawn);
      EXPECT_LE(after.drawn - after.travel, 1.25 * before.drawn);
    }
  }
}

}  // namespace
}  // namespace clitest
