// The preview (preview.h): the moves read back from HPGL, from G-code of every flavour
// and pen, from the sewing plan and from a drawing agree with each other and with the
// drawing the command's writers were given; the page is drawn at the pen's width, ink
// over ink darker, travel faint; the PNG reads back as the pixels drawn; text that
// isn't what the writers write is refused, never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/read/png.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/hpgl.h"
#include "tools/skeinrow/write/machine_tally.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/preview.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace clitest {
namespace {

using skeinrow::Drawing;
using skeinrow::GcodeFlavor;
using skeinrow::GcodeJob;
using skeinrow::MachineMove;
using skeinrow::MachineMoves;
using skeinrow::PenKind;
using skeinrow::Point;
using skeinrow::PreviewPage;
using skeinrow::PreviewStyle;
using skeinrow::Rgb;
using skeinrow::RgbaImage;

const Rgb kRed{200, 30, 30};
const Rgb kBlue{20, 40, 220};
const std::vector<Rgb> kPens = {kRed, kBlue};

std::string Describe(const MachineMoves& moves) {
  std::string text =
      "start " + std::to_string(moves.start.x) + "," + std::to_string(moves.start.y) + "\n";
  for (const MachineMove& m : moves.moves) {
    text += (m.penDown ? "down " : "up   ") + std::to_string(m.to.x) + "," +
            std::to_string(m.to.y) + " pen " + std::to_string(m.pen) + " rgb " +
            std::to_string(m.colour.red) + "," + std::to_string(m.colour.green) + "," +
            std::to_string(m.colour.blue) + "\n";
  }
  return text;
}

// The same moves, each position within `tolerance` mm.
void ExpectSameMoves(const MachineMoves& expected, const MachineMoves& got, double tolerance) {
  ASSERT_EQ(expected.moves.size(), got.moves.size()) << "expected:\n"
                                                     << Describe(expected) << "got:\n"
                                                     << Describe(got);
  for (size_t i = 0; i < expected.moves.size(); ++i) {
    const MachineMove& e = expected.moves[i];
    const MachineMove& g = got.moves[i];
    EXPECT_EQ(e.penDown, g.penDown) << "move " << i;
    EXPECT_EQ(e.pen, g.pen) << "move " << i;
    EXPECT_TRUE(e.colour == g.colour) << "move " << i;
    EXPECT_NEAR(e.to.x, g.to.x, tolerance) << "move " << i;
    EXPECT_NEAR(e.to.y, g.to.y, tolerance) << "move " << i;
  }
}

MachineMove Up(double x, double y, int32_t pen) {
  return MachineMove{Point{x, y}, false, pen, kPens[static_cast<size_t>(pen)]};
}
MachineMove Down(double x, double y, int32_t pen) {
  return MachineMove{Point{x, y}, true, pen, kPens[static_cast<size_t>(pen)]};
}

// Red: a stroke (1,1)-(3,1)-(3,2) and a dot at (5,5); blue: a stroke (2,4)-(0.5,4).
MachineMoves SmallMoves() {
  MachineMoves moves;
  moves.moves = {Up(1, 1, 0),   Down(1, 1, 0), Down(3, 1, 0), Down(3, 2, 0),  Up(5, 5, 0),
                 Down(5, 5, 0), Up(2, 4, 1),   Down(2, 4, 1), Down(0.5, 4, 1)};
  return moves;
}

Drawing SmallDrawing() {
  Drawing drawing;
  drawing.layered = true;
  drawing.layers.resize(2);
  drawing.layers[0].colour = "#c81e1e";
  drawing.layers[0].paths = {{{{1, 1}, {3, 1}, {3, 2}}}, {{{5, 5}}}};
  drawing.layers[1].colour = "#1428dc";
  drawing.layers[1].paths = {{{{2, 4}, {0.5, 4}}}};
  return drawing;
}

const char kSmallHpgl[] =
    "IN;\nSP1;\nPU40,40;\nPD40,40,120,40,120,80;\nPU200,200;\nPD200,200;\nPU;\nSP2;\n"
    "PU80,160;\nPD80,160,20,160;\nPU;SP0;\n";

// SmallMoves as G-code, with each firmware's pen lines, pen change and end.
std::string SmallGcode(const std::string& down, const std::string& up, const std::string& change,
                       const std::string& end, bool parentheses) {
  const std::string comment =
      parentheses ? "(skeinrow: millimetres, x to the right, y up)\n" : "; skeinrow: mm\n";
  return comment + "G21\nG90\n" + up + "G0 X1 Y1\n" + down + "G1 X3 Y1 F1000\nG1 X3 Y2\n" + up +
         "G0 X5 Y5\n" + down + up + change + "G0 X2 Y4\n" + down + "G1 X0.5 Y4 F1000\n" + up + end +
         "G0 X40 Y40\n" + down + "G1 X50 Y50\n";  // read no further than the end
}

struct GcodeCase {
  const char* name;
  GcodeFlavor flavor;
  PenKind pen;
  std::string penDownCommand;
  std::string penUpCommand;
  std::string down;
  std::string up;
  std::string change;
  std::string end;
  bool parentheses;
};

TEST(SkeinrowPreview, EveryFormatGivesTheSameMoves) {
  const MachineMoves expected = SmallMoves();
  MachineMoves got;
  ASSERT_TRUE(
      skeinrow::MovesFromDrawing(SmallDrawing(), skeinrow::PenColoursOf(SmallDrawing()), got).ok);
  ExpectSameMoves(expected, got, 0.0);
  ASSERT_TRUE(skeinrow::MovesFromHpgl(kSmallHpgl, kPens, got).ok);
  ExpectSameMoves(expected, got, 0.0);

  // Sewn: the needle goes down where the frame has jumped to, the thread is cut, the
  // next thread loaded.
  using skeinrow::StitchKind;
  const struct {
    StitchKind kind;
    int64_t x;
    int64_t y;
  } steps[] = {{StitchKind::kJump, 10, 10},   {StitchKind::kStitch, 10, 10},
               {StitchKind::kStitch, 30, 10}, {StitchKind::kStitch, 30, 20},
               {StitchKind::kTrim, 30, 20},   {StitchKind::kJump, 50, 50},
               {StitchKind::kStitch, 50, 50}, {StitchKind::kColourChange, 50, 50},
               {StitchKind::kJump, 20, 40},   {StitchKind::kStitch, 20, 40},
               {StitchKind::kStitch, 5, 40}};
  skeinrow::StitchPlan plan;
  for (const auto& step : steps) {
    plan.steps.push_back(skeinrow::StitchStep{step.kind, step.x, step.y});
  }
  ASSERT_TRUE(skeinrow::MovesFromStitches(plan, kPens, got).ok);
  ExpectSameMoves(expected, got, 1e-12);

  const std::vector<GcodeCase> cases = {
      {"grbl z", GcodeFlavor::kGrbl, PenKind::kZAxis, "", "", "G1 Z0 F1000\n", "G0 Z2\n",
       "(change the pen for layer 2)\nM0\n", "M2\n", true},
      {"grbl laser", GcodeFlavor::kGrbl, PenKind::kLaser, "", "", "M4 S255\n", "M5\n", "M0\n",
       "M30\n", true},
      {"grbl servo", GcodeFlavor::kGrbl, PenKind::kServo, "", "", "M3 S30\nG4 P0.2\n",
       "M3 S50\nG4 P0.2\n", "M0\n", "M2\n", true},
      {"marlin servo", GcodeFlavor::kMarlin, PenKind::kServo, "", "", "M280 P0 S30\nG4 P200\n",
       "M280 P0 S50\nG4 P200\n", "; change the pen\nM0 Change the pen to pen 2: X9 Y9\n",
       "M400\nM2\n", false},
      {"marlin laser", GcodeFlavor::kMarlin, PenKind::kLaser, "", "", "M3 S100\n", "M5\n",
       "M0 Change the pen\n", "M2\n", false},
      {"linuxcnc z", GcodeFlavor::kLinuxcnc, PenKind::kZAxis, "", "", "G1 Z0 F1000\n", "G0 Z2\n",
       "(MSG, change the pen, then resume)\nM0\n", "M2\n", true},
      {"linuxcnc laser", GcodeFlavor::kLinuxcnc, PenKind::kLaser, "", "", "M4 S1\n", "M5\n", "M0\n",
       "M2\n", true},
      // The user's own lines: a line of both (the dwell) says nothing of the pen.
      {"user lines on z", GcodeFlavor::kGrbl, PenKind::kZAxis, "M8\nG4 P0.1", "M9\nG4 P0.1",
       "M8\nG4 P0.1\n", "M9\nG4 P0.1\n", "M0\n", "M2\n", true},
      {"user down, own up", GcodeFlavor::kLinuxcnc, PenKind::kZAxis, "G1 Z-0.4 F300", "",
       "G1 Z-0.4 F300\n", "G0 Z2\n", "M0\n", "M2\n", true},
  };
  for (const GcodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GcodeJob job;
    job.flavor = c.flavor;
    job.pen = c.pen;
    job.penDownCommand = c.penDownCommand;
    job.penUpCommand = c.penUpCommand;
    job.power = 255.0;
    const std::string text = SmallGcode(c.down, c.up, c.change, c.end, c.parentheses);
    const skeinrow::Status status = skeinrow::MovesFromGcode(text, job, kPens, got);
    ASSERT_TRUE(status.ok) << status.message;
    ExpectSameMoves(expected, got, 0.0);
  }
}

// Whether a move draws follows each pen's own rules.
TEST(SkeinrowPreview, PenStateAsEachMachineHasIt) {
  struct Case {
    const char* name;
    GcodeFlavor flavor;
    PenKind pen;
    const char* text;
    double drawn;  // mm drawn pen down
  };
  const Case cases[] = {
      // GRBL's laser mode keeps the beam off through a rapid move; Marlin's doesn't.
      {"grbl laser rapid", GcodeFlavor::kGrbl, PenKind::kLaser, "M4 S9\nG0 X10\nG1 X12\nM5\n", 2},
      {"marlin laser rapid", GcodeFlavor::kMarlin, PenKind::kLaser, "M3 S9\nG0 X10\nG1 X12\nM5\n",
       12},
      // A pen left down is dragged along a rapid move.
      {"z rapid down", GcodeFlavor::kGrbl, PenKind::kZAxis, "G1 Z0\nG0 X10\nG0 Z2\nG0 X20\n", 10},
      // Z nearer the pen-up height lifts; modal G1; inches and relative moves.
      {"z half way", GcodeFlavor::kGrbl, PenKind::kZAxis, "G1 Z0.9\nX10\nG1 Z1.1\nX20\n", 10},
      {"inches relative", GcodeFlavor::kLinuxcnc, PenKind::kZAxis,
       "G20 G91\nG1 Z-2\nG1 X1\nX1\nG21 G90\nG1 X100\n", 100},
      // Another code's words move nothing; a servo angle nearer the lifted one lifts.
      {"dwell and home words", GcodeFlavor::kGrbl, PenKind::kServo,
       "M3 S31\nG4 P5\nG92 X50\nG1 X3\nM3 S45\nG1 X9\n", 3},
      {"marlin servo other index", GcodeFlavor::kMarlin, PenKind::kServo,
       "M280 P1 S30\nG1 X4\nM280 P0 S30\nG1 X6\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GcodeJob job;
    job.flavor = c.flavor;
    job.pen = c.pen;
    MachineMoves moves;
    const skeinrow::Status status = skeinrow::MovesFromGcode(c.text, job, kPens, moves);
    ASSERT_TRUE(status.ok) << status.message;
    double drawn = 0.0;
    Point at = moves.start;
    for (const MachineMove& m : moves.moves) {
      if (m.penDown) drawn += std::hypot(m.to.x - at.x, m.to.y - at.y);
      at = m.to;
    }
    EXPECT_NEAR(drawn, c.drawn, 1e-9) << Describe(moves);
  }
}

// HPGL as plotters read it beyond what the writer uses: relative pairs, decimals,
// spaces, lower case, commands run together, no pen taken or the pen put away.
TEST(SkeinrowPreview, HpglAsPlottersReadIt) {
  struct Case {
    const char* text;
    std::vector<MachineMove> moves;
  };
  const Case cases[] = {
      {"SP1;PU40,40;PR;PD40,0,0,40.5;PA;PU0 0;",
       {Up(1, 1, 0), Down(1, 1, 0), Down(2, 1, 0), Down(2, 2.0125, 0), Up(0, 0, 0)}},
      {"sp2pu8,4pd8,4", {Up(0.2, 0.1, 1), Down(0.2, 0.1, 1)}},
      // No pen taken, or the pen put away: the moves are travel.
      {"IN;PD40,40;SP2;SP0;PD80,80;", {Up(1, 1, 0), Up(2, 2, 1)}},
      {"DF;VS10;SP1;PD;PU;", {Down(0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MachineMoves expected;
    expected.moves = c.moves;
    MachineMoves got;
    const skeinrow::Status status = skeinrow::MovesFromHpgl(c.text, kPens, got);
    ASSERT_TRUE(status.ok) << status.message;
    ExpectSameMoves(expected, got, 0.0);
  }
}

// A drawing in millimetres of two layers with slanted, short and off-grid strokes.
Drawing RoundTripDrawing() {
  Drawing drawing;
  drawing.layered = true;
  drawing.layers.resize(3);
  drawing.layers[0].colour = "#c81e1e";
  drawing.layers[0].paths = {{{{10.0123, 20.5}, {40.777, 21.3}, {40.1, 35.03}, {12.5, 60.0}}},
                             {{{70.0, 5.0}, {71.5, 5.0}}}};
  drawing.layers[1].colour = "";  // an unnamed pass: the one black pen
  drawing.layers[1].paths = {{{{20.0, 80.0}, {25.0, 82.0}, {30.0, 80.0}}}};
  drawing.layers[2].colour = "#1428dc";
  drawing.layers[2].paths = {{{{3.3, 3.3}, {90.0, 88.8}}}, {{{50.0, 50.0}, {50.0, 10.0}}}};
  return drawing;
}

// The drawn moves alone, pen and position, in order.
std::vector<MachineMove> DrawnOf(const MachineMoves& moves) {
  std::vector<MachineMove> drawn;
  for (const MachineMove& m : moves.moves) {
    if (m.penDown) drawn.push_back(m);
  }
  return drawn;
}

void ExpectSameDrawn(const MachineMoves& expected, const MachineMoves& got, double tolerance) {
  MachineMoves a;
  MachineMoves b;
  a.moves = DrawnOf(expected);
  b.moves = DrawnOf(got);
  ExpectSameMoves(a, b, tolerance);
}

TEST(SkeinrowPreview, WritersReadBack) {
  const Drawing drawing = RoundTripDrawing();
  const std::vector<Rgb> pens = skeinrow::PenColoursOf(drawing);
  ASSERT_EQ(pens.size(), 3u);
  EXPECT_TRUE(pens[0] == (Rgb{200, 30, 30}));
  EXPECT_TRUE(pens[1] == (Rgb{0, 0, 0}));
  MachineMoves expected;
  ASSERT_TRUE(skeinrow::MovesFromDrawing(drawing, pens, expected).ok);

  std::string text;
  skeinrow::MachineTally tally;
  ASSERT_TRUE(skeinrow::FormatHpgl(drawing, text, tally).ok);
  MachineMoves got;
  skeinrow::Status status = skeinrow::MovesFromHpgl(text, pens, got);
  ASSERT_TRUE(status.ok) << status.message;
  ExpectSameMoves(expected, got, 0.5 / skeinrow::kHpglUnitsPerMillimetre + 1e-12);

  const std::vector<skeinrow::MachineLayer> layers = skeinrow::MachineLayersOf(drawing);
  for (const GcodeFlavor flavor :
       {GcodeFlavor::kGrbl, GcodeFlavor::kMarlin, GcodeFlavor::kLinuxcnc}) {
    for (const PenKind pen : {PenKind::kZAxis, PenKind::kLaser, PenKind::kServo}) {
      for (const bool own : {false, true}) {
        SCOPED_TRACE(std::string(skeinrow::RulesOf(flavor).name) + " pen " +
                     std::to_string(static_cast<int>(pen)) + (own ? " own lines" : ""));
        GcodeJob job;
        job.flavor = flavor;
        job.pen = pen;
        job.power = 100.0;
        job.start = Point{5.0, 7.0};
        job.parkAt = Point{0.0, 100.0};
        job.nearestEndFirst = false;
        if (own) {
          job.penDownCommand = "M42 P4 S255\nG4 P0.3";
          job.penUpCommand = "M42 P4 S0\nG4 P0.3";
        }
        ASSERT_TRUE(skeinrow::FormatGcodeFor(layers, job, text, tally).ok);
        status = skeinrow::MovesFromGcode(text, job, pens, got);
        ASSERT_TRUE(status.ok) << status.message;
        ExpectSameDrawn(expected, got, 0.0005 + 1e-12);
        // Travel: from the start, past the park before each pen change, home at the end.
        EXPECT_EQ(got.start, job.start);
        ASSERT_FALSE(got.moves.empty());
        EXPECT_FALSE(got.moves.back().penDown);
        EXPECT_EQ(got.moves.back().to, job.start);
        const auto parked = std::count_if(got.moves.begin(), got.moves.end(), [&](const auto& m) {
          return !m.penDown && m.to == job.parkAt;
        });
        EXPECT_EQ(parked, 2);
      }
    }
  }

  // Stitches: every needle point of a layer's thread on that layer's strokes, every
  // vertex of a stroke a needle point of its thread, within the 0.1 mm steps' rounding.
  skeinrow::StitchPlan plan;
  ASSERT_TRUE(skeinrow::PlanStitches(layers, skeinrow::StitchSettings(), plan).ok);
  status = skeinrow::MovesFromStitches(plan, pens, got);
  ASSERT_TRUE(status.ok) << status.message;
  const double rounding = 0.05 * std::sqrt(2.0) + 1e-9;
  const auto nearest = [&](Point p, size_t layer) {
    double best = INFINITY;
    for (const skeinrow::DrawnPath& path : drawing.layers[layer].paths) {
      for (size_t k = 0; k + 1 < path.points.size(); ++k) {
        const Point a = path.points[k];
        const Point b = path.points[k + 1];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        double t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey);
        t = std::min(1.0, std::max(0.0, t));
        best = std::min(best, std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey));
      }
    }
    return best;
  };
  size_t drawnMoves = 0;
  for (const MachineMove& m : got.moves) {
    if (!m.penDown) continue;
    ++drawnMoves;
    ASSERT_GE(m.pen, 0);
    ASSERT_LT(m.pen, 3);
    EXPECT_TRUE(m.colour == pens[static_cast<size_t>(m.pen)]);
    EXPECT_LE(nearest(m.to, static_cast<size_t>(m.pen)), rounding);
  }
  EXPECT_GT(drawnMoves, 40u);
  for (size_t layer = 0; layer < drawing.layers.size(); ++layer) {
    for (const skeinrow::DrawnPath& path : drawing.layers[layer].paths) {
      for (const Point v : path.points) {
        const bool sewn = std::any_of(got.moves.begin(), got.moves.end(), [&](const auto& m) {
          return m.penDown && m.pen == static_cast<int32_t>(layer) &&
                 std::hypot(m.to.x - v.x, m.to.y - v.y) <= rounding;
        });
        EXPECT_TRUE(sewn) << "layer " << layer << " vertex " << v.x << "," << v.y;
      }
    }
  }

  // A layer with nothing in it still takes its pen: the last stroke is the third pen's.
  Drawing gap = drawing;
  gap.layers[1].paths.clear();
  const std::vector<skeinrow::MachineLayer> gapLayers = skeinrow::MachineLayersOf(gap);
  std::vector<MachineMoves> read(4);
  ASSERT_TRUE(skeinrow::MovesFromDrawing(gap, pens, read[0]).ok);
  ASSERT_TRUE(skeinrow::FormatHpgl(gap, text, tally).ok);
  ASSERT_TRUE(skeinrow::MovesFromHpgl(text, pens, read[1]).ok);
  ASSERT_TRUE(skeinrow::FormatGcodeFor(gapLayers, GcodeJob(), text, tally).ok);
  ASSERT_TRUE(skeinrow::MovesFromGcode(text, GcodeJob(), pens, read[2]).ok);
  ASSERT_TRUE(skeinrow::PlanStitches(gapLayers, skeinrow::StitchSettings(), plan).ok);
  ASSERT_TRUE(skeinrow::MovesFromStitches(plan, pens, read[3]).ok);
  for (const MachineMoves& moves : read) {
    const std::vector<MachineMove> drawn = DrawnOf(moves);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().pen, 2);
    EXPECT_TRUE(drawn.back().colour == pens[2]);
  }
}

// --- The page ---

// The light a pixel's channel lets through, 0 to 1.
double Linear(unsigned char c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

const unsigned char* PixelAt(const RgbaImage& image, int32_t x, int32_t y) {
  return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                        static_cast<size_t>(x)) *
                       4];
}

int32_t ColumnOf(const PreviewPage& page, double x) {
  return static_cast<int32_t>(std::floor((x - page.left) * page.pixelsPerMillimetre));
}
int32_t RowOf(const PreviewPage& page, double y) {
  return static_cast<int32_t>(std::floor((page.top - y) * page.pixelsPerMillimetre));
}

MachineMoves Strokes(const std::vector<std::vector<Point>>& strokes, Rgb colour) {
  MachineMoves moves;
  for (const std::vector<Point>& stroke : strokes) {
    moves.moves.push_back(MachineMove{stroke[0], false, 0, colour});
    for (const Point p : stroke) moves.moves.push_back(MachineMove{p, true, 0, colour});
  }
  return moves;
}

// Across a horizontal stroke the ink adds up to the pen's width in pixels, and covers
// no more rows than that width and the two it may straddle.
TEST(SkeinrowPreview, StrokesAtThePenWidth) {
  struct Case {
    double width;  // mm
    double y;      // mm: where the stroke lies, on and between pixel rows
  };
  const Case cases[] = {{1.0, 5.0}, {1.0, 5.06}, {0.3, 5.0}, {0.3, 5.13}, {0.05, 5.02}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " at y " + std::to_string(c.y));
    const MachineMoves moves = Strokes({{{2.0, c.y}, {12.0, c.y}}}, Rgb{0, 0, 0});
    PreviewStyle style;
    style.penWidth = c.width;
    style.pixelsPerMillimetre = 10.0;
    style.showTravel = false;
    PreviewPage page;
    ASSERT_TRUE(skeinrow::PreviewPageOf(moves, style, page).ok);
    EXPECT_EQ(page.pixelsPerMillimetre, 10.0);
    RgbaImage image;
    ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
    ASSERT_EQ(image.width, page.width);
    ASSERT_EQ(image.height, page.height);
    const int32_t x = ColumnOf(page, 7.0);
    double ink = 0.0;
    int32_t rows = 0;
    int32_t dark = 0;
    for (int32_t y = 0; y < image.height; ++y) {
      const double through = Linear(PixelAt(image, x, y)[0]);
      ink += 1.0 - through;
      rows += through < 1.0 ? 1 : 0;
      dark += through < 0.5 ? 1 : 0;
    }
    const double width = c.width * 10.0;
    EXPECT_NEAR(ink, width, 0.02);
    EXPECT_LE(rows, static_cast<int32_t>(std::ceil(width)) + 1);
    EXPECT_GE(dark, static_cast<int32_t>(std::floor(width)) - 1);
    EXPECT_LE(dark, static_cast<int32_t>(std::ceil(width)) + 1);
    // A full row is black; the paper beyond the stroke's ends is white.
    if (width >= 3.0) {
      EXPECT_EQ(PixelAt(image, x, RowOf(page, c.y))[0], 0);
    }
    EXPECT_EQ(PixelAt(image, ColumnOf(page, 1.0), RowOf(page, c.y))[0], 255);
  }
}

// Ink over ink is darker than one pass; a stroke is inked once where its own pieces
// meet or go back over it; pen changes take the pens' colours.
TEST(SkeinrowPreview, InkOverInk) {
  const Rgb grey{128, 128, 128};
  PreviewStyle style;
  style.penWidth = 1.0;
  style.pixelsPerMillimetre = 10.0;
  style.showTravel = false;
  // Two crossing strokes; one stroke of many short pieces that goes back over itself.
  const MachineMoves moves =
      Strokes({{{0.0, 5.0}, {20.0, 5.0}},
               {{10.0, 0.0}, {10.0, 10.0}},
               {{0.0, 15.0}, {3.0, 15.0}, {6.0, 15.0}, {9.0, 15.0}, {4.0, 15.0}, {12.0, 15.0}}},
              grey);
  RgbaImage image;
  PreviewPage page;
  ASSERT_TRUE(skeinrow::PreviewPageOf(moves, style, page).ok);
  ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
  const unsigned char once = PixelAt(image, ColumnOf(page, 5.0), RowOf(page, 5.0))[0];
  const unsigned char twice = PixelAt(image, ColumnOf(page, 10.0), RowOf(page, 5.0))[0];
  EXPECT_EQ(once, 128);
  EXPECT_LT(twice, once - 20);
  EXPECT_NEAR(Linear(twice), Linear(128) * Linear(128), 0.005);
  for (const double x : {1.5, 3.0, 4.0, 6.0, 9.0, 11.0}) {
    EXPECT_EQ(PixelAt(image, ColumnOf(page, x), RowOf(page, 15.0))[0], 128) << "at x " << x;
  }

  // Two pens: each stroke in its own colour, from the G-code's pen change.
  GcodeJob job;
  MachineMoves pens;
  ASSERT_TRUE(skeinrow::MovesFromGcode("G0 X0 Y5\nG1 Z0\nG1 X20\nG0 Z2\nM0\nG0 X10 Y0\nG1 Z0\n"
                                       "G1 Y10\nG0 Z2\n",
                                       job, kPens, pens)
                  .ok);
  ASSERT_TRUE(skeinrow::PreviewPageOf(pens, style, page).ok);
  ASSERT_TRUE(skeinrow::RenderPreview(pens, style, image).ok);
  const unsigned char* red = PixelAt(image, ColumnOf(page, 5.0), RowOf(page, 5.0));
  const unsigned char* blue = PixelAt(image, ColumnOf(page, 10.0), RowOf(page, 2.0));
  EXPECT_EQ(std::vector<int>(red, red + 4),
            (std::vector<int>{kRed.red, kRed.green, kRed.blue, 255}));
  EXPECT_EQ(std::vector<int>(blue, blue + 4),
            (std::vector<int>{kBlue.red, kBlue.green, kBlue.blue, 255}));
  const unsigned char* both = PixelAt(image, ColumnOf(page, 10.0), RowOf(page, 5.0));
  for (int c = 0; c < 3; ++c) EXPECT_LE(both[c], std::min(red[c], blue[c]));
}

// Travel shows as a thin faint line, never darker where many cross, and not at all
// when it isn't asked for.
TEST(SkeinrowPreview, TravelIsFaint) {
  MachineMoves moves;
  for (int k = 0; k < 24; ++k) {
    const double angle = k * 0.2618;
    moves.moves.push_back(MachineMove{Point{50.0, 50.0}, false, 0, Rgb{}});
    moves.moves.push_back(MachineMove{
        Point{50.0 + 40.0 * std::cos(angle), 50.0 + 40.0 * std::sin(angle)}, false, 0, Rgb{}});
  }
  PreviewStyle style;
  style.pixelsPerMillimetre = 8.0;
  RgbaImage image;
  ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
  // The darkest a travel pixel may be: the travel colour at its opacity over paper.
  const unsigned char colour[3] = {style.travelColour.red, style.travelColour.green,
                                   style.travelColour.blue};
  int64_t shown = 0;
  for (int c = 0; c < 3; ++c) {
    const double limit = 1.0 - style.travelOpacity * (1.0 - Linear(colour[c]));
    unsigned char darkest = 255;
    for (size_t i = static_cast<size_t>(c); i < image.pixels.size(); i += 4) {
      darkest = std::min(darkest, image.pixels[i]);
      shown += c == 0 && image.pixels[i] < 250 ? 1 : 0;
    }
    EXPECT_GE(Linear(darkest), limit - 0.003) << "channel " << c;
    EXPECT_LE(Linear(darkest), limit + 0.05) << "channel " << c;
  }
  // 24 lines of 40 mm at 8 px/mm, 1 pixel wide: about that many pixels.
  EXPECT_GT(shown, 24 * 40 * 8 / 2);
  EXPECT_LT(shown, 24 * 40 * 8 * 2);

  style.showTravel = false;
  ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                          [](unsigned char v) { return v == 255; }));
}

// The page holds the origin, the moves and a margin; its scale keeps the longer side
// within the cap; a dot lands where the page says.
TEST(SkeinrowPreview, PageAndScale) {
  MachineMoves moves;
  moves.start = Point{-10.0, 0.0};
  moves.moves = {MachineMove{Point{90.0, 40.0}, false, 0, Rgb{}},
                 MachineMove{Point{90.0, 40.0}, true, 0, Rgb{}}};
  PreviewStyle style;
  style.penWidth = 2.0;
  PreviewPage page;
  ASSERT_TRUE(skeinrow::PreviewPageOf(moves, style, page).ok);
  const double margin = 1.0 + 0.02 * 100.0;
  EXPECT_DOUBLE_EQ(page.left, -10.0 - margin);
  EXPECT_DOUBLE_EQ(page.top, 40.0 + margin);
  EXPECT_EQ(page.width, 2000);
  EXPECT_DOUBLE_EQ(page.pixelsPerMillimetre, 2000.0 / (100.0 + 2.0 * margin));
  EXPECT_NEAR(page.height, (40.0 + 2.0 * margin) * page.pixelsPerMillimetre, 1.0);

  style.pixelsPerMillimetre = 4.0;  // within the cap: kept
  style.longestSide = 600;
  ASSERT_TRUE(skeinrow::PreviewPageOf(moves, style, page).ok);
  EXPECT_EQ(page.pixelsPerMillimetre, 4.0);
  EXPECT_EQ(page.width, static_cast<int32_t>(std::ceil((100.0 + 2.0 * margin) * 4.0)));
  style.pixelsPerMillimetre = 400.0;  // beyond it: the page fits the cap
  ASSERT_TRUE(skeinrow::PreviewPageOf(moves, style, page).ok);
  EXPECT_EQ(page.width, 600);
  EXPECT_LT(page.pixelsPerMillimetre, 6.0);

  RgbaImage image;
  ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
  EXPECT_EQ(image.width, 600);
  EXPECT_NEAR(image.storedDpi, page.pixelsPerMillimetre * 25.4, 1e-9);
  EXPECT_EQ(PixelAt(image, ColumnOf(page, 90.0), RowOf(page, 40.0))[0], 0);
  EXPECT_EQ(PixelAt(image, ColumnOf(page, 90.0), RowOf(page, 43.0))[0], 255);
  EXPECT_EQ(PixelAt(image, ColumnOf(page, 87.0), RowOf(page, 40.0))[0], 255);
}

TEST(SkeinrowPreview, PngReadsBackAsDrawn) {
  const MachineMoves moves = SmallMoves();
  PreviewStyle style;
  style.longestSide = 300;
  RgbaImage image;
  ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok);
  std::string bytes;
  skeinrow::Status status = skeinrow::EncodePreviewPng(image, bytes);
  ASSERT_TRUE(status.ok) << status.message;
  RgbaImage read;
  status = skeinrow::DecodePng(std::vector<unsigned char>(bytes.begin(), bytes.end()), read);
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(read.width, image.width);
  EXPECT_EQ(read.height, image.height);
  EXPECT_TRUE(read.pixels == image.pixels);
  EXPECT_NEAR(read.storedDpi, image.storedDpi, 0.0254 * 0.5 + 1e-9);

  // Pixels that aren't opaque keep their alpha.
  RgbaImage clear;
  clear.width = 2;
  clear.height = 1;
  clear.pixels = {10, 20, 30, 40, 250, 251, 252, 255};
  ASSERT_TRUE(skeinrow::EncodePreviewPng(clear, bytes).ok);
  ASSERT_TRUE(skeinrow::DecodePng(std::vector<unsigned char>(bytes.begin(), bytes.end()), read).ok);
  EXPECT_TRUE(read.pixels == clear.pixels);
  EXPECT_EQ(read.storedDpi, 0.0);

  // Wider than libpng writes: its error comes back as a failure.
  RgbaImage wide;
  wide.width = 1000001;
  wide.height = 1;
  wide.pixels.assign(static_cast<size_t>(wide.width) * 4, 255);
  status = skeinrow::EncodePreviewPng(wide, bytes);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find("cannot write the preview PNG"), std::string::npos)
      << status.message;

  clear.pixels.pop_back();  // one byte short
  EXPECT_FALSE(skeinrow::EncodePreviewPng(clear, bytes).ok);
  clear.width = 0;
  clear.pixels.clear();
  EXPECT_FALSE(skeinrow::EncodePreviewPng(clear, bytes).ok);
}

// Text the writers don't write is refused, with where it stops making sense; what was
// there before is kept.
TEST(SkeinrowPreview, MalformedInputRefused) {
  const std::vector<std::string> hpgl = {"garbage",
                                         "PD1e400,0;",
                                         "PDnan,0;",
                                         "IN;SP1;PD10;",
                                         "PD99999999999999999999,0;",
                                         "SP-1;",
                                         "SP1.5;",
                                         "LBhello\x03;",
                                         "P",
                                         "PD1,2,3;PU--1,2;",
                                         "PD.,1;",
                                         "SP1;PU1,2",
                                         "SP1;PA;PD0,5e3"};
  for (const std::string& text : hpgl) {
    SCOPED_TRACE(text);
    MachineMoves moves = SmallMoves();
    const skeinrow::Status status = skeinrow::MovesFromHpgl(text, kPens, moves);
    if (text == "SP1;PU1,2") {
      EXPECT_TRUE(status.ok);  // no ';' at the end is fine
      continue;
    }
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("HPGL at byte"), std::string::npos) << status.message;
    EXPECT_EQ(moves.moves.size(), SmallMoves().moves.size());
  }
  const std::vector<std::string> gcode = {"garbage!",
                                          "G1 Xnan",
                                          "G1 X1" + std::string(400, '0'),
                                          "G0 X99999999999",
                                          "G1 X--1",
                                          "G0 X1 (open",
                                          "G2 X1 Y1 I1 J0",
                                          "G1 X",
                                          "#1=2",
                                          "G1 X1\nG1 Y\xff",
                                          "G20\nG1 X50000000",
                                          "G91\nG1 X900000000\nG1 X900000000",
                                          std::string("G1 X1\0Y2", 9)};
  for (const std::string& text : gcode) {
    SCOPED_TRACE(text);
    MachineMoves moves = SmallMoves();
    const skeinrow::Status status = skeinrow::MovesFromGcode(text, GcodeJob(), kPens, moves);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("G-code line"), std::string::npos) << status.message;
    EXPECT_EQ(moves.moves.size(), SmallMoves().moves.size());
  }
  // An exponent is no part of a number: its 'e' is a word without one.
  MachineMoves moves;
  EXPECT_FALSE(skeinrow::MovesFromGcode("G1 X1e", GcodeJob(), kPens, moves).ok);

  Drawing drawing = SmallDrawing();
  drawing.layers[1].paths[0].points[1].y = NAN;
  EXPECT_FALSE(skeinrow::MovesFromDrawing(drawing, kPens, moves).ok);
  drawing.layers[1].paths[0].points[1].y = 2e9;
  EXPECT_FALSE(skeinrow::MovesFromDrawing(drawing, kPens, moves).ok);

  skeinrow::StitchPlan plan;
  plan.steps.push_back(skeinrow::StitchStep{skeinrow::StitchKind::kStitch, INT64_MAX, 0});
  EXPECT_FALSE(skeinrow::MovesFromStitches(plan, kPens, moves).ok);

  // Moves and styles the page can't hold.
  RgbaImage image;
  for (const double bad : {std::nan(""), HUGE_VAL, 2e9}) {
    MachineMoves odd = SmallMoves();
    odd.moves[3].to.x = bad;
    EXPECT_FALSE(skeinrow::RenderPreview(odd, PreviewStyle(), image).ok);
  }
  const auto refused = [&](void (*change)(PreviewStyle&)) {
    PreviewStyle style;
    change(style);
    return !skeinrow::RenderPreview(SmallMoves(), style, image).ok;
  };
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.penWidth = 0.0; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.penWidth = NAN; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.penWidth = 1e6; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.longestSide = 0; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.longestSide = 100000; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.pixelsPerMillimetre = -1.0; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.pixelsPerMillimetre = INFINITY; }));
  EXPECT_TRUE(refused([](PreviewStyle& s) { s.travelOpacity = 1.5; }));
}

// Random bytes, and the writers' own text cut or flipped anywhere: an answer every
// time, and whatever is read renders.
TEST(SkeinrowPreview, DamagedTextAnswers) {
  std::string hpgl;
  skeinrow::MachineTally tally;
  ASSERT_TRUE(skeinrow::FormatHpgl(RoundTripDrawing(), hpgl, tally).ok);
  std::string gcode;
  GcodeJob job;
  ASSERT_TRUE(
      skeinrow::FormatGcodeFor(skeinrow::MachineLayersOf(RoundTripDrawing()), job, gcode, tally)
          .ok);
  std::mt19937 random(33);
  PreviewStyle style;
  style.longestSide = 64;
  int readable = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const bool useHpgl = trial % 2 == 0;
    std::string text = useHpgl ? hpgl : gcode;
    switch (trial % 3) {
      case 0:
        text.resize(random() % (text.size() + 1));
        break;
      case 1:
        text[random() % text.size()] = static_cast<char>(random() % 256);
        break;
      default:
        text.assign(random() % 64, ' ');
        for (char& c : text) c = static_cast<char>(random() % 256);
        break;
    }
    MachineMoves moves;
    const skeinrow::Status status = useHpgl ? skeinrow::MovesFromHpgl(text, kPens, moves)
                                            : skeinrow::MovesFromGcode(text, job, kPens, moves);
    if (!status.ok) {
      EXPECT_FALSE(status.message.empty());
      continue;
    }
    ++readable;
    RgbaImage image;
    ASSERT_TRUE(skeinrow::RenderPreview(moves, style, image).ok) << text;
  }
  EXPECT_GT(readable, 500);
}

}  // namespace
}  // namespace clitest
