/*
 * Writes a drawing as HPGL text, with every vertex rounded to whole plotter units and refused when
 * it lies beyond ±(2^30 − 1) units. Each path becomes a PU to its start followed by PD commands
 * through its vertices. A layer change lifts the pen and selects the next pen number. The tally is
 * built from the rounded positions, so its distances match the moves the file makes.
 */
#include "tools/skeinrow/write/hpgl.h"

#include <cmath>

#include "tools/skeinrow/drawing/measure.h"

namespace skeinrow {
namespace {

constexpr int kHpglPairsPerCommand = 32;
// At 40 units per millimetre this limit is about 26.8 km.
constexpr double kHpglLimit = 1073741823.0;  // 2^30 - 1 plotter units either way

bool HpglUnits(double millimetres, long long& units) {
  const double scaled = std::round(millimetres * kHpglUnitsPerMillimetre);
  // Written as a negated comparison, this test also rejects NaN, because every comparison with NaN
  // is false. For example, 12.34 mm scales to 493.6 and rounds to 494 units.
  if (!(std::fabs(scaled) <= kHpglLimit)) return false;
  units = static_cast<long long>(scaled);
  return true;
}

}  // namespace

Status FormatHpgl(const Drawing& millimetres, std::string& text, MachineTally& tally) {
  text = "IN;\nSP1;\n";
  tally = MachineTally();
  Point at{0.0, 0.0};  // where the plotter's pen is, in whole plotter units
  for (size_t i = 0; i < millimetres.layers.size(); ++i) {
    if (i > 0) text += "PU;\nSP" + std::to_string(i + 1) + ";\n";
    for (const DrawnPath& drawn : millimetres.layers[i].paths) {
      const Path& path = drawn.points;
      for (size_t k = 0; k < path.size(); ++k) {
        long long x = 0;
        long long y = 0;
        if (!HpglUnits(path[k].x, x) || !HpglUnits(path[k].y, y)) {
          return Failure(
              "the drawing reaches beyond HPGL's coordinates (2^30 - 1 plotter units, "
              "26.8 km, from the origin)");
        }
        const std::string pair = std::to_string(x) + "," + std::to_string(y);
        // The position is taken back from the rounded units (494 becomes 12.35 mm), so the tally
        // measures what the plotter is told to do.
        const Point next{x / kHpglUnitsPerMillimetre, y / kHpglUnitsPerMillimetre};
        if (k == 0) {
          // The PD at the start point itself lowers the pen there. A single-point path therefore
          // gets a PD, a lowering and a lift, and draws 0 mm.
          text += "PU" + pair + ";\nPD" + pair;
          tally.travel += Distance(at, next);
          ++tally.lowerings;
        } else {
          // At index 32 the command is closed and a new PD begins, so the first PD carries points
          // 0 through 31 and each following PD carries at most 32 pairs.
          text += (k % kHpglPairsPerCommand == 0 ? ";\nPD" : ",") + pair;
          tally.drawn += Distance(at, next);
        }
        at = next;
      }
      if (!path.empty()) {
        text += ";\n";
        ++tally.lifts;  // by the next PU, or the last one
      }
    }
  }
  // This final PU is the lift already counted for the last path.
  text += "PU;SP0;\n";
  return Status{};
}

}  // namespace skeinrow
