// Sewing plans and their DST files (write/stitch_plan.h, write/dst.h), read back by the tests' own
// decoder (dst_reader.h): every run tied in and tied off on its own line, every trim after a
// tie-off and before a move that needs it, no stitch under the least or over the stitch
// length, the header's counts and extents those of the records, the end record and
// 0x1A closing the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/dst_reader.h"
#include "tools/skeinrow/write/dst.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace clitest {
namespace {

using skeinrow::MachineLayer;
using skeinrow::StitchSettings;

struct P {
  double x = 0.0;
  double y = 0.0;
};

double Gap(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y); }

P At(const DstRecord& r) { return P{r.x / 10.0, r.y / 10.0}; }

// The distance from p to the segment a-b.
double ToSegment(P p, P a, P b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  return Gap(p, P{a.x + t * dx, a.y + t * dy});
}

// A zig-zag filling the box from (x, y) to (x + w, y + h), rows `gap` apart.
skeinrow::Path ZigZag(double x, double y, double w, double h, double gap) {
  skeinrow::Path path;
  for (int k = 0; k * gap <= h + 1e-9; ++k) {
    path.push_back({k % 2 == 0 ? x : x + w, y + k * gap});
  }
  return path;
}

// Three blocks apart by 4 mm (a jump, no trim) and by 40 mm (a trim: more than the trim
// length and four jump records), a speck under the least stitch, and a second colour.
std::vector<MachineLayer> Blocks() {
  std::vector<MachineLayer> layers(2);
  layers[0].paths = {ZigZag(10.0, 10.0, 12.0, 5.5, 0.5),
                     ZigZag(25.0, 14.0, 8.0, 8.0, 0.4),
                     {{30.0, 30.0}, {30.1, 30.05}},
                     ZigZag(73.0, 12.0, 10.0, 5.0, 0.5)};
  layers[1].paths = {ZigZag(12.0, 40.0, 20.0, 3.0, 1.0)};
  return layers;
}

struct Limits {
  double stitchLength = 3.0;
  double leastStitch = 0.3;
  double trimLength = 5.0;
};

// What a sewing machine would get wrong in a decoded design.
std::vector<std::string> SewingFaults(const DstDesign& design, const Limits& limits) {
  std::vector<std::string> faults;
  const std::vector<DstRecord>& r = design.records;
  const auto emptyJump = [&r](size_t i) {
    return i < r.size() && r[i].kind == DstKind::kJump && r[i].dx == 0 && r[i].dy == 0;
  };
  P at;
  size_t i = 0;
  bool tiedOff = true;  // the last run ended with a tie-off (nothing sewn counts as tied)
  bool sewn = false;
  while (i < r.size() && r[i].kind != DstKind::kEnd) {
    if (r[i].kind == DstKind::kStitch) {
      // A run: the stitch positions from the arrival on.
      std::vector<P> run{at};
      for (; i < r.size() && r[i].kind == DstKind::kStitch; ++i) run.push_back(At(r[i]));
      for (size_t k = 1; k < run.size(); ++k) {
        const double length = Gap(run[k - 1], run[k]);
        if (length < limits.leastStitch - 1e-9) faults.push_back("a stitch under the least");
        if (length > limits.stitchLength + 1e-9)
          faults.push_back("a stitch over the stitch length");
      }
      // Tie-in: arrival A, then P0, A, P0, with A on the line to the next stitch.
      const size_t m = run.size();
      const bool tieIn = m >= 6 && Gap(run[1], run[3]) == 0.0 && Gap(run[0], run[2]) == 0.0 &&
                         Gap(run[1], run[2]) <= 1.0 && ToSegment(run[2], run[3], run[4]) <= 0.1;
      // Tie-off: Pn, B, Pn, B, Pn, with B on the line back to the stitch before Pn.
      const bool tieOff =
          m >= 7 && Gap(run[m - 1], run[m - 3]) == 0.0 && Gap(run[m - 3], run[m - 5]) == 0.0 &&
          Gap(run[m - 2], run[m - 4]) == 0.0 && Gap(run[m - 1], run[m - 2]) <= 1.0 &&
          ToSegment(run[m - 2], run[m - 5], run[m - 6]) <= 0.1;
      if (!tieIn) faults.push_back("a run without a tie-in");
      if (!tieOff) faults.push_back("a run without a tie-off");
      tiedOff = tieOff;
      sewn = true;
      at = run.back();
      continue;
    }
    // Between runs: a trim, jumps, colour changes, up to the next stitch.
    bool trimmed = false;
    bool changed = false;
    int moves = 0;
    int inARow = 0;
    const P from = at;
    for (; i < r.size() && r[i].kind != DstKind::kStitch && r[i].kind != DstKind::kEnd; ++i) {
      if (emptyJump(i) && emptyJump(i + 1) && emptyJump(i + 2) && inARow == 0) {
        if (!tiedOff) faults.push_back("a trim without a tie-off before it");
        if (!sewn) faults.push_back("a trim with no thread out");
        trimmed = true;
        i += 2;
        continue;
      }
      if (r[i].kind == DstKind::kColourChange) {
        if (!tiedOff) faults.push_back("a colour change without a tie-off before it");
        changed = true;
        inARow = 0;
      } else {
        ++inARow;
        moves += r[i].dx != 0 || r[i].dy != 0 ? 1 : 0;
        if (inARow >= 3 && !trimmed && !changed) faults.push_back("a jump run without a trim");
      }
      at = At(r[i]);
    }
    if (i < r.size() && r[i].kind == DstKind::kStitch && sewn && !changed) {
      const double move = Gap(from, at);
      if (trimmed && move <= limits.trimLength && moves < 3) {
        faults.push_back("a trim before a move shorter than the trim length");
      }
      if (!trimmed && move > limits.trimLength) faults.push_back("a long move without a trim");
    }
  }
  return faults;
}

bool Has(const std::vector<std::string>& faults, const std::string& fault) {
  return std::find(faults.begin(), faults.end(), fault) != faults.end();
}

std::string Sew(const std::vector<MachineLayer>& layers, const StitchSettings& settings,
                skeinrow::StitchPlan* plan = nullptr) {
  skeinrow::StitchPlan planned;
  const skeinrow::Status status = skeinrow::PlanStitches(layers, settings, planned);
  EXPECT_TRUE(status.ok) << status.message;
  std::string bytes;
  const skeinrow::Status encoded = skeinrow::EncodeDst(planned, "blocks", bytes);
  EXPECT_TRUE(encoded.ok) << encoded.message;
  if (plan != nullptr) *plan = planned;
  return bytes;
}

DstDesign Decode(const std::string& bytes) {
  std::string error;
  const DstDesign design = ReadDst(bytes, error);
  EXPECT_EQ(error, "");
  return design;
}

// The blocks sewn with the defaults: the header says what the records hold and the file
// ends with the end record and 0x1A; no sewing fault; the counts are the records'; each
// run has its 7 lock stitches; every stitch lies on its path; the sewing time is one
// cycle per moving record.
TEST(SkeinrowStitches, BlocksSewnSoundly) {
  const std::vector<MachineLayer> layers = Blocks();
  skeinrow::StitchPlan plan;
  const std::string bytes = Sew(layers, StitchSettings(), &plan);
  const DstDesign design = Decode(bytes);
  EXPECT_EQ(HeaderMismatch(design), "");
  EXPECT_TRUE(design.endOfFile);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x00\xF3\x1A", 4));
  const std::vector<std::string> faults = SewingFaults(design, Limits());
  EXPECT_TRUE(faults.empty()) << faults.front();

  long long stitches = 0, jumps = 0, changes = 0, trims = 0;
  double sewn = 0.0, jumped = 0.0;
  for (size_t i = 0; i < design.records.size(); ++i) {
    const DstRecord& r = design.records[i];
    (r.kind == DstKind::kStitch ? sewn : jumped) += std::hypot(r.dx, r.dy) / 10.0;
    stitches += r.kind == DstKind::kStitch ? 1 : 0;
    changes += r.kind == DstKind::kColourChange ? 1 : 0;
    if (r.kind == DstKind::kJump && (r.dx != 0 || r.dy != 0)) ++jumps;
    if (r.kind == DstKind::kJump && r.dx == 0 && r.dy == 0) ++trims;
  }
  const skeinrow::StitchCounts& counts = plan.counts;
  EXPECT_EQ(counts.stitches, stitches);
  EXPECT_EQ(counts.jumps, jumps);
  EXPECT_EQ(counts.trims * 3, trims);
  EXPECT_EQ(counts.trims, 1);  // before the 40 mm move only
  EXPECT_EQ(counts.colourChanges, changes);
  EXPECT_EQ(counts.colourChanges, 1);
  EXPECT_EQ(counts.droppedRuns, 1);  // the speck
  EXPECT_EQ(counts.lockStitches, 7 * 4);
  EXPECT_EQ(counts.records, HeaderNumber(design, "ST"));
  EXPECT_NEAR(plan.sewn, sewn, 1e-9);
  EXPECT_NEAR(plan.jumped, jumped, 1e-9);
  EXPECT_DOUBLE_EQ(skeinrow::SewingMinutes(counts, 400.0),
                   static_cast<double>(stitches + jumps) / 400.0);

  // Each stitch of a run lies within 0.1 mm of its path (the runs in order).
  std::vector<skeinrow::Path> paths;
  for (const MachineLayer& layer : layers) {
    for (const skeinrow::Path& path : layer.paths) {
      if (path.size() > 2) paths.push_back(path);
    }
  }
  size_t run = 0;
  bool sewing = false;
  for (const DstRecord& r : design.records) {
    if (r.kind != DstKind::kStitch) {
      run += sewing ? 1 : 0;
      sewing = false;
      continue;
    }
    sewing = true;
    ASSERT_LT(run, paths.size());
    const skeinrow::Path& path = paths[run];
    double nearest = 1e9;
    for (size_t k = 1; k < path.size(); ++k) {
      nearest = std::min(
          nearest, ToSegment(At(r), P{path[k - 1].x, path[k - 1].y}, P{path[k].x, path[k].y}));
    }
    EXPECT_LE(nearest, 0.1) << "a stitch off its path at " << r.x << "," << r.y;
  }
  EXPECT_EQ(run, paths.size());
}

// Faults planted in a sound file, one at a time, are each caught: a missing tie-off, a
// trim taken away from a move of four jump records, a colour change written 0x43, a
// header that miscounts, the 0x1A left out.
TEST(SkeinrowStitches, PlantedFaultsAreCaught) {
  const std::string bytes = Sew(Blocks(), StitchSettings());
  const std::string records = bytes.substr(512);
  // The first trim: three empty jumps.
  const std::string emptyJump("\x00\x00\x83", 3);
  size_t trim = std::string::npos;
  for (size_t at = 0; at + 9 <= records.size(); at += 3) {
    if (records.compare(at, 9, emptyJump + emptyJump + emptyJump) == 0) {
      trim = at;
      break;
    }
  }
  ASSERT_NE(trim, std::string::npos);
  {
    std::string cut = bytes;
    cut.erase(512 + trim - 12, 12);  // the four tie-off stitches, which end where they start
    const std::vector<std::string> faults = SewingFaults(Decode(cut), Limits());
    EXPECT_TRUE(Has(faults, "a run without a tie-off"));
    EXPECT_TRUE(Has(faults, "a trim without a tie-off before it"));
  }
  {
    std::string cut = bytes;
    cut.erase(512 + trim, 9);
    EXPECT_TRUE(Has(SewingFaults(Decode(cut), Limits()), "a jump run without a trim"));
  }
  {
    std::string wrong = bytes;
    const size_t colour = wrong.find(std::string("\x00\x00\xC3", 3), 512);
    ASSERT_NE(colour, std::string::npos);
    wrong[colour + 2] = '\x43';
    std::string error;
    ReadDst(wrong, error);
    EXPECT_NE(error.find("0xC3"), std::string::npos) << error;
  }
  {
    std::string wrong = bytes;
    const size_t st = wrong.find("ST:");
    wrong[st + 9] = wrong[st + 9] == '9' ? '8' : static_cast<char>(wrong[st + 9] + 1);
    EXPECT_NE(HeaderMismatch(Decode(wrong)), "");
  }
  {
    std::string wrong = bytes;
    wrong.pop_back();
    EXPECT_FALSE(Decode(wrong).endOfFile);
  }
}

// Plans made with other lengths than the machine expects are caught: trims before
// moves of 0.5 mm where 5 mm is meant, stitches of 4 mm where 3 mm is the longest,
// lock stitches missing.
TEST(SkeinrowStitches, PlanningFaultsAreCaught) {
  StitchSettings shortTrims;
  shortTrims.trimLength = 0.5;
  EXPECT_TRUE(Has(SewingFaults(Decode(Sew(Blocks(), shortTrims)), Limits()),
                  "a trim before a move shorter than the trim length"));
  StitchSettings longStitches;
  longStitches.stitchLength = 4.0;
  EXPECT_TRUE(Has(SewingFaults(Decode(Sew(Blocks(), longStitches)), Limits()),
                  "a stitch over the stitch length"));
  StitchSettings noLocks;
  noLocks.lockStitches = false;
  const std::vector<std::string> faults = SewingFaults(Decode(Sew(Blocks(), noLocks)), Limits());
  EXPECT_TRUE(Has(faults, "a run without a tie-in"));
  EXPECT_TRUE(Has(faults, "a run without a tie-off"));
}

// The least stitch: a path of many tiny steps is sewn in stitches of at least 0.3 mm
// (and at most the stitch length), the merged needle points counted; with 12.1 mm
// stitches none is longer than one record.
TEST(SkeinrowStitches, LeastAndLongestStitch) {
  std::vector<MachineLayer> layers(1);
  skeinrow::Path wiggle;
  for (int k = 0; k <= 400; ++k) wiggle.push_back({10.0 + k * 0.07, 10.0 + (k % 2) * 0.05});
  layers[0].paths = {wiggle, ZigZag(10.0, 20.0, 40.0, 10.0, 2.5)};
  for (const double length : {0.9, 3.0, 12.1}) {
    StitchSettings settings;
    settings.stitchLength = length;
    skeinrow::StitchPlan plan;
    const DstDesign design = Decode(Sew(layers, settings, &plan));
    Limits limits;
    limits.stitchLength = length;
    const std::vector<std::string> faults = SewingFaults(design, limits);
    EXPECT_TRUE(faults.empty()) << length << ": " << faults.front();
    EXPECT_GT(plan.counts.mergedStitches, 0) << length;
    EXPECT_EQ(HeaderMismatch(design), "");
  }
}

// A fill underlay: sewn first in each run, across the rows (here rows are horizontal,
// so its stitches run mostly up and down), within the block; the rows then sewn back
// from the far end; every run still tied in and off.
TEST(SkeinrowStitches, FillUnderlayAcrossTheRowsFirst) {
  std::vector<MachineLayer> layers(1);
  layers[0].paths = {ZigZag(10.0, 10.0, 12.0, 6.0, 0.5), ZigZag(40.0, 10.0, 9.0, 9.0, 0.6)};
  StitchSettings settings;
  settings.fillUnderlay = true;
  skeinrow::StitchPlan plan;
  const DstDesign design = Decode(Sew(layers, settings, &plan));
  const std::vector<std::string> faults = SewingFaults(design, Limits());
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_GT(plan.counts.underlayStitches, 20);
  double across = 0.0;
  double along = 0.0;
  skeinrow::StitchStep previous;
  bool topStarted = false;
  for (const skeinrow::StitchStep& step : plan.steps) {
    if (step.kind != skeinrow::StitchKind::kStitch) {
      topStarted = false;
    } else if (step.underlay && !step.lock) {
      EXPECT_FALSE(topStarted) << "an underlay stitch after the run's rows";
      across += std::fabs(static_cast<double>(step.y - previous.y));
      along += std::fabs(static_cast<double>(step.x - previous.x));
    } else if (!step.lock) {
      topStarted = true;
    }
    if (step.kind == skeinrow::StitchKind::kStitch) {
      const bool inFirst = step.x >= 100 && step.x <= 220 && step.y >= 100 && step.y <= 160;
      const bool inSecond = step.x >= 400 && step.x <= 490 && step.y >= 100 && step.y <= 190;
      EXPECT_TRUE(inFirst || inSecond) << step.x << "," << step.y;
    }
    previous = step;
  }
  EXPECT_GT(across, 2.0 * along);
  // Without it, no underlay stitch.
  skeinrow::StitchPlan plain;
  Sew(layers, StitchSettings(), &plain);
  EXPECT_EQ(plain.counts.underlayStitches, 0);
  EXPECT_LT(plain.counts.stitches, plan.counts.stitches);
  // A path that isn't one zig-zag (rows joined by a move along an edge, as a shape's
  // pieces are) gets none: its columns could cross what it doesn't cover.
  std::vector<MachineLayer> joined(1);
  joined[0].paths = {{{10.0, 10.0}, {20.0, 10.5}, {10.0, 11.0}, {10.0, 20.0}, {20.0, 20.5}}};
  skeinrow::StitchPlan none;
  Sew(joined, settings, &none);
  EXPECT_EQ(none.counts.underlayStitches, 0);
  EXPECT_GT(none.counts.stitches, 10);
}

// Staggered rows: on a serpentine of 20 mm rows, the needle points of one row don't
// line up with the next row's; without the stagger they all do.
TEST(SkeinrowStitches, StaggeredRows) {
  skeinrow::Path serpentine;
  for (int row = 0; row < 6; ++row) {
    const double y = 10.0 + 2.0 * row;
    if (row % 2 == 0) {
      serpentine.push_back({10.0, y});
      serpentine.push_back({30.0, y});
    } else {
      serpentine.push_back({30.0, y});
      serpentine.push_back({10.0, y});
    }
  }
  std::vector<MachineLayer> layers(1);
  layers[0].paths = {serpentine};
  for (const bool stagger : {true, false}) {
    StitchSettings settings;
    settings.stagger = stagger;
    skeinrow::StitchPlan plan;
    Sew(layers, settings, &plan);
    std::vector<std::vector<int64_t>> rows(6);
    for (const skeinrow::StitchStep& step : plan.steps) {
      const int64_t row = (step.y - 100) / 20;
      if (step.kind != skeinrow::StitchKind::kStitch || step.lock || (step.y - 100) % 20 != 0 ||
          step.x <= 100 || step.x >= 300 || row < 0 || row >= 6) {
        continue;
      }
      rows[static_cast<size_t>(row)].push_back(step.x);
    }
    int aligned = 0;
    int points = 0;
    for (size_t row = 1; row < rows.size(); ++row) {
      ASSERT_GE(rows[row].size(), 6u);
      for (const int64_t x : rows[row]) {
        ++points;
        aligned += std::any_of(rows[row - 1].begin(), rows[row - 1].end(),
                               [x](int64_t other) { return std::llabs(other - x) <= 1; })
                       ? 1
                       : 0;
      }
    }
    if (stagger) {
      EXPECT_LT(aligned * 3, points) << aligned << " of " << points << " needle points line up";
    } else {
      EXPECT_EQ(aligned, points);
    }
  }
}

// Settings that can't be sewn are refused with one line naming the option, as the
// command line's fault.
TEST(SkeinrowStitches, SettingsRefused) {
  struct Case {
    void (*set)(StitchSettings&);
    const char* reason;
  };
  const Case cases[] = {
      {[](StitchSettings& s) { s.stitchLength = 12.2; }, "--stitch-length"},
      {[](StitchSettings& s) { s.stitchLength = 0.5; }, "--stitch-length"},
      {[](StitchSettings& s) { s.stitchLength = std::nan(""); }, "--stitch-length"},
      {[](StitchSettings& s) { s.leastStitch = -0.1; }, "--least-stitch"},
      {[](StitchSettings& s) { s.lockStitch = 1.0; }, "--lock-stitch"},
      {[](StitchSettings& s) { s.lockStitch = 0.4; }, "--lock-stitch"},
      {[](StitchSettings& s) { s.trimLength = 0.0; }, "--trim-length"},
      {[](StitchSettings& s) { s.fillUnderlay = true, s.fillUnderlaySpacing = 0.1; },
       "--fill-underlay-spacing"},
  };
  for (const Case& c : cases) {
    StitchSettings settings;
    ASSERT_TRUE(skeinrow::CheckStitchSettings(settings).ok);
    c.set(settings);
    const skeinrow::Status status = skeinrow::CheckStitchSettings(settings);
    EXPECT_FALSE(status.ok) << c.reason;
    EXPECT_EQ(status.fault, skeinrow::Fault::kCommandLine) << c.reason;
    EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    skeinrow::StitchPlan plan;
    EXPECT_FALSE(skeinrow::PlanStitches(Blocks(), settings, plan).ok);
    EXPECT_TRUE(plan.steps.empty());
  }
  StitchSettings longest;
  longest.stitchLength = 12.1;
  EXPECT_TRUE(skeinrow::CheckStitchSettings(longest).ok);
  {
    StitchSettings none;
    none.leastStitch = 0.0;
    none.stitchLength = 0.2;  // a stitch cut short at an edge's end could round longer
    EXPECT_FALSE(skeinrow::CheckStitchSettings(none).ok);
  }
}

// The shortest stitch length each least stitch allows is sewn without a stitch over it,
// staggered or not, on 400 slanted rows whose needle points round every way.
TEST(SkeinrowStitches, ShortestStitchLengthHolds) {
  std::vector<MachineLayer> slanted(1);
  slanted[0].paths.emplace_back();
  for (int k = 0; k < 400; ++k) {
    slanted[0].paths[0].push_back({(k % 2 == 0 ? 0.013 : 7.9) + 0.0173 * k, 0.0311 * k});
  }
  for (const double least : {0.0, 0.05, 0.1, 0.3, 0.5}) {
    double shortest = 0.2;
    while (true) {
      StitchSettings settings;
      settings.leastStitch = least;
      settings.stitchLength = shortest;
      if (skeinrow::CheckStitchSettings(settings).ok) break;
      shortest += 0.001;
    }
    for (const bool stagger : {false, true}) {
      SCOPED_TRACE(std::to_string(least) + (stagger ? " staggered" : ""));
      StitchSettings settings;
      settings.leastStitch = least;
      settings.stitchLength = shortest;
      settings.lockStitches = false;
      settings.stagger = stagger;
      skeinrow::StitchPlan plan;
      ASSERT_TRUE(skeinrow::PlanStitches(slanted, settings, plan).ok);
      int64_t x = 0, y = 0;
      for (const skeinrow::StitchStep& step : plan.steps) {
        if (step.kind == skeinrow::StitchKind::kStitch && (x != 0 || y != 0)) {
          const double length =
              std::hypot(static_cast<double>(step.x - x), static_cast<double>(step.y - y));
          EXPECT_LE(length, shortest * 10.0 + 1e-9) << step.x << " " << step.y;
        }
        x = step.x, y = step.y;
      }
    }
  }
}

// Designs the header can't hold: beyond 9999.9 mm, or more records than its seven
// digits (335 vertices 9 m apart at 0.3 mm stitches: refused before planning them).
TEST(SkeinrowStitches, DesignsBeyondTheHeader) {
  std::vector<MachineLayer> far(1);
  far[0].paths = {{{0.0, 0.0}, {10000.0, 0.0}}};
  skeinrow::StitchPlan plan;
  skeinrow::Status status = skeinrow::PlanStitches(far, StitchSettings(), plan);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find("too large for DST"), std::string::npos);
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    far[0].paths = {{{0.0, 0.0}, {bad, 1.0}}};
    EXPECT_FALSE(skeinrow::PlanStitches(far, StitchSettings(), plan).ok) << bad;
  }
  std::vector<MachineLayer> many(1);
  many[0].paths.emplace_back();
  for (int k = 0; k < 335; ++k) many[0].paths[0].push_back({k % 2 == 0 ? 0.0 : 9000.0, 0.0});
  StitchSettings fine;
  fine.stitchLength = 0.3;
  fine.leastStitch = 0.0;
  fine.lockStitch = 0.5;
  status = skeinrow::PlanStitches(many, fine, plan);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find("9,999,999 records"), std::string::npos);
  // So is an underlay of as many needle points: 2000 rows 9 m wide, columns 0.5 mm apart.
  std::vector<MachineLayer> wide(1);
  wide[0].paths = {ZigZag(0.0, 0.0, 9000.0, 1999.0, 1.0)};
  StitchSettings underlay;
  underlay.stitchLength = 12.1;
  underlay.fillUnderlay = true;
  underlay.fillUnderlaySpacing = 0.5;
  status = skeinrow::PlanStitches(wide, underlay, plan);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find("9,999,999 records"), std::string::npos);
  // Nothing to sew: the header, the end record and 0x1A.
  const std::string empty = Sew({}, StitchSettings());
  EXPECT_EQ(empty.size(), 512u + 4u);
  const DstDesign design = Decode(empty);
  EXPECT_EQ(HeaderMismatch(design), "");
  EXPECT_TRUE(design.endOfFile);
}

// The same plan in a forked child as in the parent, byte for byte.
TEST(SkeinrowStitches, SameAfterFork) {
  const std::string parent = Sew(Blocks(), StitchSettings());
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    skeinrow::StitchPlan plan;
    std::string bytes;
    const bool ok = skeinrow::PlanStitches(Blocks(), StitchSettings(), plan).ok &&
                    skeinrow::EncodeDst(plan, "blocks", bytes).ok;
    size_t written = 0;
    while (ok && written < bytes.size()) {
      const ssize_t n = write(pipeEnds[1], bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    _exit(ok && written == bytes.size() ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, parent);
}

// The --stats words for DST.
TEST(SkeinrowStitches, Described) {
  skeinrow::StitchCounts counts;
  counts.stitches = 1147;
  counts.lockStitches = 28;
  counts.jumps = 92;
  counts.trims = 1;
  counts.colourChanges = 1;
  counts.records = 1243;
  EXPECT_EQ(skeinrow::DescribeStitches(counts, 600.0),
            "1147 stitches (28 lock, 0 underlay), 92 jumps, 1 trim, 1 colour change, 1243 "
            "records; sewn in about 2.1 min at 600 stitches/min");
}

}  // namespace
}  // namespace clitest
