#include "tools/skeinrow/write/stitch_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/skeinrow/numbers.h"

namespace skeinrow {
namespace {

constexpr double kStepsPerMm = kDstUnitsPerMillimetre;
// Rounding both ends of a stitch to whole steps changes its length by at most sqrt(2)
// steps: stitches are cut this much inside their limits.
constexpr double kRoundingSlack = 1.415;
constexpr double kLongestLockSteps = 10.0;  // 1 mm
constexpr double kLongestRecordSteps = kDstLongestRecord;
constexpr int kTrimJumps = 3;         // empty jump records that machines take as a trim
constexpr int kJumpsMeaningTrim = 3;  // a move of this many jump records is cut anyway
constexpr int kStaggerPhases = 3;     // needle points shift by a third of a stitch per row
constexpr double kLeastUnderlaySpacingMm = 0.5;

bool Same(StitchPoint a, StitchPoint b) { return a.x == b.x && a.y == b.y; }

double Apart(StitchPoint a, StitchPoint b) {
  return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

double Apart(quarnet::Point a, quarnet::Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

StitchPoint Rounded(quarnet::Point p) { return StitchPoint{std::llround(p.x), std::llround(p.y)}; }

quarnet::Point Along(quarnet::Point a, quarnet::Point b, double t) {
  return quarnet::Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

quarnet::Point AsPoint(StitchPoint s) {
  return quarnet::Point{static_cast<double>(s.x), static_cast<double>(s.y)};
}

// A needle point in steps (not yet rounded) and whether it belongs to the underlay.
struct Needle {
  quarnet::Point at;
  bool underlay = false;
};

// The points that cut the edge from a to b (a excluded, b included) into stitches of
// at most `longest` steps. Staggered in phase k, the first stitch is (k mod 3 + 1)
// thirds of `longest` (never under `least`); otherwise the edge is cut evenly. The last
// stitch is never under `least`: it is shared with the one before.
void CutEdge(quarnet::Point a, quarnet::Point b, double longest, double least, bool stagger,
             int64_t phase, bool underlay, std::vector<Needle>& out) {
  const double length = Apart(a, b);
  if (length <= longest) {
    out.push_back(Needle{b, underlay});
    return;
  }
  std::vector<double> cuts;  // distances from a
  if (!stagger) {
    const double pieces = std::ceil(length / longest);
    for (double k = 1.0; k < pieces; k += 1.0) cuts.push_back(length * k / pieces);
  } else {
    const double fraction = static_cast<double>(phase % kStaggerPhases + 1) / kStaggerPhases;
    for (double d = std::max(least, fraction * longest); d < length; d += longest) {
      cuts.push_back(d);
    }
    if (!cuts.empty() && length - cuts.back() < least) {
      cuts.pop_back();
      const double from = cuts.empty() ? 0.0 : cuts.back();
      if (length - from > longest) cuts.push_back((from + length) * 0.5);
    }
  }
  for (const double d : cuts) out.push_back(Needle{Along(a, b, d / length), underlay});
  out.push_back(Needle{b, underlay});
}

// The point at fraction t across edge s of a zig-zag, measured from the side where the
// zig-zag's first vertex lies (edges alternate their direction).
quarnet::Point Across(const std::vector<quarnet::Point>& v, size_t s, double t) {
  return s % 2 == 0 ? Along(v[s], v[s + 1], t) : Along(v[s + 1], v[s], t);
}

// True when every edge turns back against the one before (a fill's rows, each from one
// side to the other): the underlay's columns then join points of neighbouring rows.
// A path with other edges (a shape's pieces joined by travel) could have columns that
// cross what it doesn't cover.
bool IsZigZag(const std::vector<quarnet::Point>& v) {
  for (size_t s = 1; s + 1 < v.size(); ++s) {
    const double dot = (v[s].x - v[s - 1].x) * (v[s + 1].x - v[s].x) +
                       (v[s].y - v[s - 1].y) * (v[s + 1].y - v[s].y);
    if (!(dot < 0.0)) return false;
  }
  return true;
}

// The needle points of one run in steps, before rounding: with an underlay, its columns
// across the rows first (an odd number of them, each through the same fraction of every
// edge, so that the last ends at the far end), then the rows back from the far end;
// otherwise the rows from the first vertex.
std::vector<Needle> RunNeedles(const std::vector<quarnet::Point>& v,
                               const StitchSettings& settings) {
  const double longest = settings.stitchLength * kStepsPerMm - kRoundingSlack;
  const double least = settings.leastStitch * kStepsPerMm + kRoundingSlack;
  std::vector<Needle> out;
  const size_t edges = v.size() - 1;
  const bool underlay = settings.fillUnderlay && edges >= 2 && IsZigZag(v);
  std::vector<quarnet::Point> top = v;
  if (underlay) {
    double across = 0.0;
    for (size_t s = 0; s < edges; ++s) across += Apart(v[s], v[s + 1]);
    across /= static_cast<double>(edges);
    const double spacing = settings.fillUnderlaySpacing * kStepsPerMm;
    int64_t columns = std::max<int64_t>(1, std::llround(across / spacing));
    if (columns % 2 == 0) ++columns;
    const auto fraction = [columns](int64_t j) {
      return (static_cast<double>(j) + 0.5) / static_cast<double>(columns);
    };
    quarnet::Point at = Across(v, 0, fraction(0));
    out.push_back(Needle{at, true});
    for (int64_t j = 0; j < columns; ++j) {
      const double t = fraction(j);
      for (size_t k = 0; k < edges; ++k) {
        const size_t s = j % 2 == 0 ? k : edges - 1 - k;
        const quarnet::Point next = Across(v, s, t);
        if (k > 0 || j > 0) CutEdge(at, next, longest, least, false, 0, true, out);
        at = next;
      }
    }
    // Along the last edge to its far end, where the rows start back.
    CutEdge(at, v.back(), longest, least, false, 0, true, out);
    std::reverse(top.begin(), top.end());
  } else {
    out.push_back(Needle{v.front(), false});
  }
  for (size_t s = 0; s + 1 < top.size(); ++s) {
    CutEdge(top[s], top[s + 1], longest, least, settings.stagger, static_cast<int64_t>(s), false,
            out);
  }
  return out;
}

// The needle points rounded to whole steps, with repeated points left out and points
// that would leave a stitch under `least` steps merged into the next stitch (or, at the
// end, into the one before) where the merged stitch stays within `longest`.
std::vector<StitchPoint> RoundedRun(const std::vector<Needle>& needles, double least,
                                    double longest, std::vector<bool>& underlay, int64_t& merged) {
  std::vector<StitchPoint> kept;
  underlay.clear();
  const size_t n = needles.size();
  for (size_t i = 0; i < n; ++i) {
    const StitchPoint p = Rounded(needles[i].at);
    if (!kept.empty()) {
      if (Same(kept.back(), p)) continue;
      if (Apart(kept.back(), p) < least) {
        if (i + 1 < n && Apart(kept.back(), Rounded(needles[i + 1].at)) <= longest) {
          ++merged;
          continue;
        }
        if (i + 1 == n && kept.size() >= 2 && Apart(kept[kept.size() - 2], p) <= longest) {
          kept.back() = p;
          underlay.back() = needles[i].underlay;
          ++merged;
          continue;
        }
      }
    }
    kept.push_back(p);
    underlay.push_back(needles[i].underlay);
  }
  return kept;
}

// The lock point on the stitch from `from` to `toward`: lockSteps along it, or its far
// end when that is nearer, rounded; the far end too when rounding leaves it outside
// [least, 1 mm] or beyond the longest stitch.
StitchPoint LockPoint(StitchPoint from, StitchPoint toward, double lockSteps, double least,
                      double longest) {
  const double length = Apart(from, toward);
  if (length <= lockSteps) return toward;
  const StitchPoint at = Rounded(Along(AsPoint(from), AsPoint(toward), lockSteps / length));
  const double d = Apart(from, at);
  return d >= least && d <= std::min(kLongestLockSteps, longest) ? at : toward;
}

// The jump records from `from` to `to`: as few even steps of at most 12.1 mm as fit once
// rounded.
std::vector<StitchPoint> JumpPoints(StitchPoint from, StitchPoint to) {
  std::vector<StitchPoint> points;
  const double length = Apart(from, to);
  if (length == 0.0) return points;
  for (int64_t n =
           std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length / kLongestRecordSteps)));
       ; ++n) {
    points.clear();
    StitchPoint previous = from;
    bool fits = true;
    for (int64_t k = 1; k <= n && fits; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(n);
      const StitchPoint next = Rounded(Along(AsPoint(from), AsPoint(to), t));
      fits = Apart(previous, next) <= kLongestRecordSteps;
      if (!Same(next, previous)) points.push_back(next);
      previous = next;
    }
    if (fits) return points;
  }
}

// The plan as it grows.
struct Planner {
  StitchPlan& plan;
  StitchPoint at;
  bool threadOut = false;  // stitches since the last trim or colour change

  void Add(StitchKind kind, StitchPoint to, bool lock = false, bool underlay = false) {
    StitchStep step;
    step.kind = kind;
    step.x = to.x;
    step.y = to.y;
    step.lock = lock;
    step.underlay = underlay;
    plan.steps.push_back(step);
    StitchCounts& c = plan.counts;
    const double mm = Apart(at, to) / kStepsPerMm;
    switch (kind) {
      case StitchKind::kStitch:
        ++c.stitches;
        c.lockStitches += lock ? 1 : 0;
        c.underlayStitches += underlay ? 1 : 0;
        ++c.records;
        plan.sewn += mm;
        threadOut = true;
        break;
      case StitchKind::kJump:
        ++c.jumps;
        ++c.records;
        plan.jumped += mm;
        break;
      case StitchKind::kTrim:
        ++c.trims;
        c.records += kTrimJumps;
        threadOut = false;
        break;
      case StitchKind::kColourChange:
        ++c.colourChanges;
        ++c.records;
        threadOut = false;
        break;
    }
    at = to;
  }
};

// A failure when a vertex lies beyond the 9999.9 mm from the origin that DST can say.
Status CheckDstExtent(const std::vector<MachineLayer>& layers) {
  for (const MachineLayer& layer : layers) {
    for (const Path& path : layer.paths) {
      for (const quarnet::Point& p : path) {
        const double x = std::round(p.x * kStepsPerMm);
        const double y = std::round(p.y * kStepsPerMm);
        if (!(std::fabs(x) <= kDstMostExtent) || !(std::fabs(y) <= kDstMostExtent)) {
          return Failure(
              "the design is too large for DST, which holds at most 9999.9 mm from where the "
              "machine starts (the origin); make it smaller with --width, --height or --dpi");
        }
      }
    }
  }
  return Status{};
}

// The fewest stitches the paths take, counted before any is planned, so that a design
// far beyond the header's count is refused without planning it: the rows' stitches,
// and with an underlay at least one needle point for each of its columns on each row.
double FewestStitches(const std::vector<MachineLayer>& layers, const StitchSettings& settings) {
  double fewest = 0.0;
  for (const MachineLayer& layer : layers) {
    for (const Path& path : layer.paths) {
      double length = 0.0;
      for (size_t k = 1; k < path.size(); ++k) {
        const double edge = Apart(path[k - 1], path[k]);
        fewest += std::floor(edge / settings.stitchLength);
        length += edge;
      }
      if (settings.fillUnderlay && path.size() > 2) {
        const double edges = static_cast<double>(path.size() - 1);
        fewest += std::floor(length / edges / settings.fillUnderlaySpacing) * edges;
      }
    }
  }
  return fewest;
}

// The settings' lengths in steps.
struct SewingSteps {
  double least = 0.0;
  double longest = 0.0;
  double lock = 0.0;
  double trim = 0.0;
};

SewingSteps SewingStepsOf(const StitchSettings& settings) {
  return SewingSteps{settings.leastStitch * kStepsPerMm, settings.stitchLength * kStepsPerMm,
                     settings.lockStitch * kStepsPerMm, settings.trimLength * kStepsPerMm};
}

// One path sewn as a run from where the plan stands: reached by jumps (a trim first when
// the thread is out and the way is long), tied in, its stitches, tied off. A run shorter
// than the least stitch is left out and counted.
void SewPath(const Path& path, const StitchSettings& settings, const SewingSteps& steps,
             Planner& planner) {
  StitchCounts& counts = planner.plan.counts;
  std::vector<quarnet::Point> vertices;
  for (const quarnet::Point& p : path) {
    const quarnet::Point at{p.x * kStepsPerMm, p.y * kStepsPerMm};
    if (vertices.empty() || Apart(vertices.back(), at) > 0.0) vertices.push_back(at);
  }
  std::vector<bool> underlay;
  const std::vector<StitchPoint> run =
      vertices.size() < 2 ? std::vector<StitchPoint>()
                          : RoundedRun(RunNeedles(vertices, settings), steps.least, steps.longest,
                                       underlay, counts.mergedStitches);
  if (run.size() < 2 || (run.size() == 2 && Apart(run[0], run[1]) < steps.least)) {
    counts.droppedRuns += path.empty() ? 0 : 1;
    return;
  }
  const StitchPoint tieIn = settings.lockStitches
                                ? LockPoint(run[0], run[1], steps.lock, steps.least, steps.longest)
                                : run[0];
  const StitchPoint arrival = settings.lockStitches ? tieIn : run[0];
  const std::vector<StitchPoint> jumps = JumpPoints(planner.at, arrival);
  if (planner.threadOut && !jumps.empty() &&
      (Apart(planner.at, arrival) > steps.trim ||
       jumps.size() >= static_cast<size_t>(kJumpsMeaningTrim))) {
    planner.Add(StitchKind::kTrim, planner.at);
  }
  for (const StitchPoint& jump : jumps) planner.Add(StitchKind::kJump, jump);
  if (settings.lockStitches) {
    planner.Add(StitchKind::kStitch, run[0], true, underlay[0]);
    planner.Add(StitchKind::kStitch, tieIn, true, underlay[0]);
    planner.Add(StitchKind::kStitch, run[0], true, underlay[0]);
  } else {
    planner.Add(StitchKind::kStitch, run[0], false, underlay[0]);  // the needle goes down
  }
  for (size_t k = 1; k < run.size(); ++k) {
    planner.Add(StitchKind::kStitch, run[k], false, underlay[k]);
  }
  if (!settings.lockStitches) return;
  const StitchPoint end = run.back();
  const StitchPoint tieOff =
      LockPoint(end, run[run.size() - 2], steps.lock, steps.least, steps.longest);
  for (int k = 0; k < 2; ++k) {
    planner.Add(StitchKind::kStitch, tieOff, true);
    planner.Add(StitchKind::kStitch, end, true);
  }
}

}  // namespace

Status TooManyDstRecords() {
  return Failure(
      "the design needs more than the 9,999,999 records a DST header can count; make it "
      "smaller or give a longer --stitch-length");
}

Status CheckStitchSettings(const StitchSettings& s) {
  if (!(s.leastStitch >= 0.0) || !(s.leastStitch <= 1.0)) {
    return UsageFailure("--least-stitch wants 0mm to 1mm");
  }
  // Twice the least stitch, so that a stitch merged into its neighbour stays within the
  // longest; and the least stitch plus both roundings, so that the stitch that ends an
  // edge, split in two where it would be short, is no longer than the longest.
  const double shortest = std::max({0.2, 2.0 * s.leastStitch + kRoundingSlack / kStepsPerMm,
                                    s.leastStitch + 2.0 * kRoundingSlack / kStepsPerMm});
  if (!(s.stitchLength >= shortest) || !(s.stitchLength <= kLongestStitchMm)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "--stitch-length wants %.2fmm to 12.1mm (one DST record) with --least-stitch "
                  "%.2fmm",
                  shortest, s.leastStitch);
    return UsageFailure(text);
  }
  if (s.lockStitches && (!(s.lockStitch >= s.leastStitch + kRoundingSlack / kStepsPerMm) ||
                         !(s.lockStitch <= kLongestLockStitchMm))) {
    return UsageFailure("--lock-stitch wants the least stitch plus 0.15mm to 0.85mm");
  }
  if (!(s.trimLength > 0.0) || !std::isfinite(s.trimLength)) {
    return UsageFailure("--trim-length wants a positive length");
  }
  if (s.fillUnderlay && (!(s.fillUnderlaySpacing >= kLeastUnderlaySpacingMm) ||
                         !std::isfinite(s.fillUnderlaySpacing))) {
    return UsageFailure("--fill-underlay-spacing wants 0.5mm or more");
  }
  return Status{};
}

Status PlanStitches(const std::vector<MachineLayer>& layers, const StitchSettings& settings,
                    StitchPlan& plan) {
  Status status = CheckStitchSettings(settings);
  if (status.ok) status = CheckDstExtent(layers);
  if (!status.ok) return status;
  if (FewestStitches(layers, settings) > static_cast<double>(kDstMostRecords)) {
    return TooManyDstRecords();
  }
  StitchPlan result;
  Planner planner{result, StitchPoint{}, false};
  const SewingSteps steps = SewingStepsOf(settings);
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i > 0) planner.Add(StitchKind::kColourChange, planner.at);
    for (const Path& path : layers[i].paths) {
      SewPath(path, settings, steps, planner);
      if (result.counts.records > kDstMostRecords) return TooManyDstRecords();
    }
  }
  plan = std::move(result);
  return Status{};
}

double SewingMinutes(const StitchCounts& counts, double stitchesPerMinute) {
  return static_cast<double>(counts.stitches + counts.jumps) / stitchesPerMinute;
}

std::string DescribeStitches(const StitchCounts& counts, double stitchesPerMinute) {
  const auto count = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const std::string minutes = StatsNumber(SewingMinutes(counts, stitchesPerMinute));
  const std::string rate = GivenNumber(stitchesPerMinute);
  return count(counts.stitches, "stitch", "stitches") + " (" + std::to_string(counts.lockStitches) +
         " lock, " + std::to_string(counts.underlayStitches) + " underlay), " +
         count(counts.jumps, "jump", "jumps") + ", " + count(counts.trims, "trim", "trims") + ", " +
         count(counts.colourChanges, "colour change", "colour changes") + ", " +
         count(counts.records, "record", "records") + "; sewn in about " + minutes + " min at " +
         rate + " stitches/min";
}

}  // namespace skeinrow
