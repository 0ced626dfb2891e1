/*
 * Moves drawings from pixel coordinates into machine millimetres and writes them as G-code or
 * HPGL. While writing, it tallies travel, drawn length, pen lowerings and lifts, and dwells.
 * DrawingOnMachine converts every point with ToMachine. FormatGcode or FormatHpgl then writes the
 * result and fills a MachineTally. EstimatePlotTime turns that tally into minutes. CountDwells
 * reads the pen lines back as G-code, so custom pen commands are counted the same way as the
 * built-in ones.
 */
#include "tools/skeinrow/machine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "tools/skeinrow/numbers.h"

namespace skeinrow {
namespace {

constexpr int kHpglPairsPerCommand = 32;
// HpglUnits rejects any coordinate that rounds beyond this, in either direction.
constexpr double kHpglLimit = 1073741823.0;  // 2^30 - 1 plotter units either way
constexpr double kServoSettleSeconds = 0.2;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kDwellCode = 4.0;  // G4

double Distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The lines that put the pen down and lift it, each ending in a newline, and the dwells
// each holds.
struct PenLines {
  std::string down;
  std::string up;
  MachineTally downDwells;
  MachineTally upDwells;
};

void AddDwells(const MachineTally& dwells, MachineTally& tally) {
  tally.dwells += dwells.dwells;
  tally.dwellSeconds += dwells.dwellSeconds;
}

// Dwells are counted from the final text, so a custom command containing its own G4 adds to the
// tally just as the servo settle does.
PenLines PenLinesOf(const GcodeSettings& settings) {
  PenLines lines;
  switch (settings.pen) {
    case PenKind::kZAxis:
      lines.down = "G1 Z0 F" + GcodeNumber(settings.feed) + "\n";
      lines.up = "G0 Z" + GcodeNumber(settings.penUpZ) + "\n";
      break;
    case PenKind::kLaser:
      lines.down = "M4 S" + GcodeNumber(settings.power) + "\n";
      lines.up = "M5\n";
      break;
    case PenKind::kServo: {
      const std::string settle = "G4 P" + GcodeNumber(kServoSettleSeconds) + "\n";
      lines.down = "M3 S" + GcodeNumber(settings.servoDown) + "\n" + settle;
      lines.up = "M3 S" + GcodeNumber(settings.servoUp) + "\n" + settle;
      break;
    }
  }
  if (!settings.penDownCommand.empty()) lines.down = settings.penDownCommand + "\n";
  if (!settings.penUpCommand.empty()) lines.up = settings.penUpCommand + "\n";
  CountDwells(lines.down, lines.downDwells);
  CountDwells(lines.up, lines.upDwells);
  return lines;
}

std::string GcodeXY(Point p) { return "X" + GcodeNumber(p.x) + " Y" + GcodeNumber(p.y); }

// Rounds to the nearest whole plotter unit. A NaN fails the comparison and is rejected too.
bool HpglUnits(double millimetres, long long& units) {
  const double scaled = std::round(millimetres * kHpglUnitsPerMillimetre);
  if (!(std::fabs(scaled) <= kHpglLimit)) return false;
  units = static_cast<long long>(scaled);
  return true;
}

}  // namespace

Point ToMachine(const Placement& placement, Point pixel) {
  const double s = placement.millimetresPerPixel;
  // Pixel y grows downward and machine y upward, hence the negation. With the other origin, a 100
  // x 80 image maps pixel (0, 0) to (50 s, 40 s).
  if (placement.origin == Origin::kCentre) return Point{pixel.x * s, -pixel.y * s};
  return Point{(pixel.x + placement.imageWidth * 0.5) * s,
               (placement.imageHeight * 0.5 - pixel.y) * s};
}

// Works on a copy, so the caller's drawing keeps its pixel coordinates.
Drawing DrawingOnMachine(const Drawing& drawing, const Placement& placement) {
  Drawing machine = drawing;
  for (Layer& layer : machine.layers) {
    for (DrawnPath& path : layer.paths) {
      for (Point& point : path.points) point = ToMachine(placement, point);
    }
  }
  machine.canvasWidth = drawing.canvasWidth * placement.millimetresPerPixel;
  machine.canvasHeight = drawing.canvasHeight * placement.millimetresPerPixel;
  return machine;
}

std::string FormatGcode(const Drawing& millimetres, const GcodeSettings& settings,
                        MachineTally& tally) {
  const PenLines pen = PenLinesOf(settings);
  const std::string feed = " F" + GcodeNumber(settings.feed);
  // The pen is lifted before the first move, and those dwells open the tally.
  std::string text = "(skeinrow: millimetres, x to the right, y up)\nG21\nG90\n" + pen.up;
  tally = MachineTally();
  AddDwells(pen.upDwells, tally);
  // Tracks the tool position so each rapid move adds its distance to travel.
  Point at{0.0, 0.0};
  for (size_t i = 0; i < millimetres.layers.size(); ++i) {
    const Layer& layer = millimetres.layers[i];
    // Only named layers park at the origin. An unnamed layer pauses where the last path ended, and
    // travel continues from there.
    if (i > 0 && !layer.name.empty()) {
      // The pen is up after every path: park at the origin, out of the drawing's way.
      // MSG comments are shown to the operator by LinuxCNC and most senders.
      text += "G0 X0 Y0\n(MSG, change the pen to pen " + std::to_string(i + 1) + ": " + layer.name +
              ", then resume)\nM0\n";
      tally.travel += Distance(at, Point{0.0, 0.0});
      at = Point{0.0, 0.0};
    } else if (i > 0) {
      text += "(change the pen for layer " + std::to_string(i + 1) + ", the strokes at " +
              GcodeNumber(layer.direction) + " degrees, then resume)\nM0\n";
    }
    for (const DrawnPath& drawn : layer.paths) {
      const Path& path = drawn.points;
      // An empty path emits nothing and counts no lowering.
      if (path.empty()) continue;
      text += "G0 " + GcodeXY(path[0]) + "\n" + pen.down;
      tally.travel += Distance(at, path[0]);
      ++tally.lowerings;
      AddDwells(pen.downDwells, tally);
      for (size_t k = 1; k < path.size(); ++k) {
        // The feed is given only on each path's first G1. Later G1 lines rely on F being modal.
        text += "G1 " + GcodeXY(path[k]) + (k == 1 ? feed : std::string()) + "\n";
        tally.drawn += Distance(path[k - 1], path[k]);
      }
      text += pen.up;
      ++tally.lifts;
      AddDwells(pen.upDwells, tally);
      // The pen ends each path at its last point, where the next rapid move starts.
      at = path.back();
    }
  }
  return text + "M2\n";
}

Status FormatHpgl(const Drawing& millimetres, std::string& text, MachineTally& tally) {
  text = "IN;\nSP1;\n";
  tally = MachineTally();
  // Distances are taken between rounded positions, so the tally measures what the plotter will
  // actually draw.
  Point at{0.0, 0.0};  // where the plotter's pen is, in whole plotter units
  for (size_t i = 0; i < millimetres.layers.size(); ++i) {
    // The pen is lifted before each pen change.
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
        const Point next{x / kHpglUnitsPerMillimetre, y / kHpglUnitsPerMillimetre};
        if (k == 0) {
          text += "PU" + pair + ";\nPD" + pair;
          tally.travel += Distance(at, next);
          ++tally.lowerings;
        } else {
          // A new PD command starts every 32 pairs. For example, k = 0..31 share the first PD and
          // k = 32 opens the next.
          text += (k % kHpglPairsPerCommand == 0 ? ";\nPD" : ",") + pair;
          tally.drawn += Distance(at, next);
        }
        at = next;
      }
      if (!path.empty()) {
        text += ";\n";
        // A path of one point still counts one lowering and one lift.
        ++tally.lifts;  // by the next PU, or the last one
      }
    }
  }
  // Lifts the pen and returns it, ending the plot.
  text += "PU;SP0;\n";
  return Status{};
}

// Lengths are divided by the feed in the same units per minute. Each lowering and each lift costs
// liftSeconds.
PlotTime EstimatePlotTime(const MachineTally& tally, double feed, double liftSeconds) {
  PlotTime time;
  time.drawMinutes = tally.drawn / feed;
  time.travelMinutes = tally.travel / feed;
  time.penMinutes =
      static_cast<double>(tally.lowerings + tally.lifts) * liftSeconds / kSecondsPerMinute;
  time.dwellMinutes = tally.dwellSeconds / kSecondsPerMinute;
  time.totalMinutes = time.drawMinutes + time.travelMinutes + time.penMinutes + time.dwellMinutes;
  return time;
}

// Example: "G4 P0.2\n" adds one dwell of 0.2 seconds. A line without G4 adds nothing, even if it
// has a P word.
void CountDwells(const std::string& gcode, MachineTally& tally) {
  size_t at = 0;
  while (at < gcode.size()) {
    // One line, its comments and spaces left out.
    std::string words;
    int depth = 0;
    for (; at < gcode.size() && gcode[at] != '\n'; ++at) {
      const char c = gcode[at];
      if (c == '(') ++depth;
      // A ';' outside parentheses ends the line's words, and the rest of the line is skipped.
      if (depth == 0 && c == ';') {
        while (at < gcode.size() && gcode[at] != '\n') ++at;
        break;
      }
      if (depth == 0 && c != ' ' && c != '\t' && c != '\r') {
        words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (c == ')' && depth > 0) --depth;
    }
    // Steps past the newline, or past the end of the last line.
    ++at;
    bool dwell = false;
    double seconds = 0.0;
    // Words: a letter and a decimal number (a sign, digits and a point; no exponent).
    for (size_t k = 0; k < words.size();) {
      const char letter = words[k++];
      const size_t first = k;
      if (k < words.size() && (words[k] == '+' || words[k] == '-')) ++k;
      while (k < words.size() &&
             (std::isdigit(static_cast<unsigned char>(words[k])) != 0 || words[k] == '.')) {
        ++k;
      }
      // from_chars does not accept a leading '+', so it is stepped over here.
      const size_t digits = first < words.size() && words[first] == '+' ? first + 1 : first;
      double value = 0.0;
      const auto read =
          std::from_chars(words.data() + digits, words.data() + k, value, std::chars_format::fixed);
      // A word whose number does not parse in full is skipped, and the line is still checked for
      // G4.
      if (read.ec != std::errc() || read.ptr != words.data() + k) continue;
      if (letter == 'G' && value == kDwellCode) dwell = true;
      // The last P on the line wins, and a negative P counts as 0 seconds.
      if (letter == 'P') seconds = std::max(value, 0.0);
    }
    if (dwell) {
      ++tally.dwells;
      tally.dwellSeconds += seconds;
    }
  }
}

}  // namespace skeinrow
