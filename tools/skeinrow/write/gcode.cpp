/*
 * Writes layers of paths as a G-code program for one of three firmware flavours, and counts the
 * travel, drawing, pen moves and dwells that program makes. CheckGcodeJob first vets the settings
 * against the flavour's limits. FormatGcodeFor then writes a header and each path as a rapid move,
 * a pen-down block, feed moves and a pen-up block, with a stop for a pen change between layers,
 * and then an ending. The Writer checks each line's length and each coordinate as it goes and
 * keeps the first failure. CountDwellsFor reads dwell commands back out of pen, start and end text
 * so their time is tallied.
 */
#include "tools/skeinrow/write/gcode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/numbers.h"

namespace skeinrow {
namespace {

constexpr double kPenDownZ = 0.0;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kDwellCode = 4.0;           // G4
constexpr double kHalfLastDecimal = 0.0005;  // numbers are written with three decimals
constexpr double kMarlinMostServoAngle = 180.0;
constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';

// GRBL 1.1: a line buffer of 80 bytes with its terminator, numbers of at most 8
// digits read into floats; M4 scales the laser's power with the speed in laser mode.
// Marlin 2: commands of up to 96 bytes with the terminator, numbers read as floats,
// G4 P in milliseconds (S in seconds), servos moved by M280 P<index> S<angle>, the
// laser turned on by M3 and off by M5 (a G0 doesn't turn it off), no M2 (M400 waits for
// the last move), comments after ';' only, and M0 shows the rest of its line. LinuxCNC:
// lines of up to 255 characters, numbers read as doubles, G4 P in seconds, and a
// comment that begins "MSG," shown to the operator.
constexpr FlavorRules kFlavors[] = {
    {GcodeFlavor::kGrbl, "grbl", DwellUnit::kSeconds, false, 0.0, 99999.999, "M4", "M2", true,
     false, 79, 8, true, 99999.999, false},
    {GcodeFlavor::kMarlin, "marlin", DwellUnit::kMilliseconds, true, 0.0, kMarlinMostServoAngle,
     "M3", "M400", false, true, 95, 8, true, 99999.999, false},
    {GcodeFlavor::kLinuxcnc, "linuxcnc", DwellUnit::kSeconds, false, 0.0, 999999999.999, "M4", "M2",
     true, false, 255, 15, false, 999999999.999, true},
};

// True when the firmware reads the written number as the number written: finite, within
// its range and digits, and (for a firmware reading floats) within half the last
// decimal once rounded to a float.
bool NumberFits(const FlavorRules& rules, double value) {
  if (!std::isfinite(value)) return false;
  const std::string text = GcodeNumber(value);
  // Every digit of the written form counts, whole and decimal alike.
  const int digits = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  }));
  if (digits > rules.mostDigits) return false;
  double read = 0.0;
  // The tests run on the number read back from the text, not on value, so the rounding of the
  // written form is already in. The float test asks whether the firmware's float lands within half
  // the last decimal of it.
  std::from_chars(text.data(), text.data() + text.size(), read, std::chars_format::fixed);
  if (!(std::fabs(read) <= rules.largestNumber)) return false;
  if (rules.singlePrecision) {
    const double asFloat = static_cast<double>(static_cast<float>(read));
    if (!(std::fabs(asFloat - read) <= kHalfLastDecimal)) return false;
  }
  return true;
}

std::string Range(const FlavorRules& rules) {
  return std::string(rules.name) + " reads numbers of up to " + std::to_string(rules.mostDigits) +
         " digits, at most " + GcodeNumber(rules.largestNumber) +
         (rules.singlePrecision ? ", as floats" : "");
}

// The lines of user text, split at '\n'.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Running while at <= size makes a trailing newline give a final empty line, and empty text one
  // empty line: "a\n" gives {"a", ""}.
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

Status CheckUserLines(const FlavorRules& rules, const std::string& text, const char* option) {
  for (const std::string& line : LinesOf(text)) {
    for (const char c : line) {
      // A plain range from space to tilde, so tabs, carriage returns and bytes above '~' are all
      // refused.
      if (c < kFirstPrintable || c > kLastPrintable) {
        return UsageFailure(std::string(option) +
                            " holds a character that isn't printable ASCII; write each line with "
                            "letters, digits, spaces and punctuation");
      }
    }
    if (line.size() > static_cast<size_t>(rules.longestLine)) {
      return UsageFailure(std::string(option) + " has a line of " + std::to_string(line.size()) +
                          " characters; " + rules.name + " reads lines of up to " +
                          std::to_string(rules.longestLine));
    }
  }
  return Status{};
}

Status CheckNumber(const FlavorRules& rules, double value, const std::string& what) {
  if (NumberFits(rules, value)) return Status{};
  return UsageFailure(what + " can't be written for " + rules.name + " as it is (" + Range(rules) +
                      ")");
}

std::string Comment(const FlavorRules& rules, const std::string& text) {
  // Flavours with parenthesis comments wrap the text; the others put it after a semicolon.
  return rules.parenthesisComments ? "(" + text + ")" : "; " + text;
}

// The lines that put the pen down and lift it, each ending in a newline.
struct PenLines {
  std::string down;
  std::string up;
};

PenLines PenLinesOf(const GcodeJob& job) {
  const FlavorRules& rules = RulesOf(job.flavor);
  PenLines lines;
  switch (job.pen) {
    case PenKind::kZAxis:
      // Lowering is a G1 at the job's feed, so the pen descends at drawing speed; lifting is a
      // rapid G0.
      lines.down = "G1 Z" + GcodeNumber(kPenDownZ) + " F" + GcodeNumber(job.feed) + "\n";
      lines.up = "G0 Z" + GcodeNumber(job.penUpZ) + "\n";
      break;
    case PenKind::kLaser:
      lines.down = std::string(rules.laserOn) + " S" + GcodeNumber(job.power) + "\n";
      lines.up = "M5\n";
      break;
    case PenKind::kServo: {
      // The settling time is given in seconds and written in the flavour's dwell unit: 0.25 s
      // gives a P of 250 for a milliseconds flavour and a P of 0.25 for a seconds one.
      const double settle = rules.dwellUnit == DwellUnit::kMilliseconds
                                ? job.servoSettleSeconds * kMillisecondsPerSecond
                                : job.servoSettleSeconds;
      const std::string dwell = "G4 P" + GcodeNumber(settle) + "\n";
      // Flavours with servoByM280 move servo 0 with M280; the others send the angle as the S value
      // of M3.
      const std::string move = rules.servoByM280 ? "M280 P0 S" : "M3 S";
      lines.down = move + GcodeNumber(job.servoDown) + "\n" + dwell;
      lines.up = move + GcodeNumber(job.servoUp) + "\n" + dwell;
      break;
    }
  }
  // A user command replaces the whole built-in block, its dwell included.
  if (!job.penDownCommand.empty()) lines.down = job.penDownCommand + "\n";
  if (!job.penUpCommand.empty()) lines.up = job.penUpCommand + "\n";
  return lines;
}

// The program as it is written: every line checked against the firmware's limits.
struct Writer {
  const FlavorRules& rules;
  std::string text;
  Status status;

  void Line(const std::string& line) {
    // Only the first failure is kept. Later lines are still appended so that callers need no
    // checks between lines, and FormatGcodeFor discards the text once status has failed.
    if (status.ok && line.size() > static_cast<size_t>(rules.longestLine)) {
      status = Failure("a line of the G-code would be " + std::to_string(line.size()) +
                       " characters long; " + rules.name + " reads lines of up to " +
                       std::to_string(rules.longestLine));
    }
    text += line;
    text += '\n';
  }

  // Lines that end in a newline each, already checked.
  void Lines(const std::string& lines) { text += lines; }

  std::string Coordinate(double millimetres) {
    // A coordinate that doesn't fit records the failure, but its text is still returned and
    // written.
    if (status.ok && !NumberFits(rules, millimetres)) {
      status = Failure("the drawing reaches " + GivenNumber(millimetres) + " mm, which " +
                       rules.name + " can't read as it is (" + Range(rules) +
                       "); make it smaller with --width, --height or --dpi");
    }
    return GcodeNumber(millimetres);
  }

  std::string XY(quarnet::Point p) { return "X" + Coordinate(p.x) + " Y" + Coordinate(p.y); }
};

// The user's text as lines, each ending in a newline; nothing for empty text.
std::string UserLines(const std::string& text) { return text.empty() ? "" : text + "\n"; }

// Where a layer's drawing starts when drawn forwards, and when drawn backwards.
struct LayerEnds {
  bool any = false;
  quarnet::Point first;
  quarnet::Point last;
};

LayerEnds EndsOf(const MachineLayer& layer) {
  LayerEnds ends;
  for (const Path& path : layer.paths) {
    if (path.empty()) continue;
    // first is the first vertex of the first non-empty path, and last the last vertex of the last
    // one. These are where the pen starts when the layer is drawn forwards or wholly reversed.
    if (!ends.any) ends.first = path.front();
    ends.last = path.back();
    ends.any = true;
  }
  return ends;
}

}  // namespace

const FlavorRules& RulesOf(GcodeFlavor flavor) {
  // An unknown flavour falls back to the first row rather than failing.
  const FlavorRules* found = &kFlavors[0];
  for (const FlavorRules& rules : kFlavors) {
    if (rules.flavor == flavor) found = &rules;
  }
  return *found;
}

bool FlavorNamed(const std::string& name, GcodeFlavor& flavor) {
  for (const FlavorRules& rules : kFlavors) {
    // Names match exactly, so "GRBL" is not found.
    if (name == rules.name) {
      flavor = rules.flavor;
      return true;
    }
  }
  return false;
}

Status CheckGcodeJob(const GcodeJob& job) {
  const FlavorRules& rules = RulesOf(job.flavor);
  Status status = CheckNumber(rules, job.feed, "--feed");
  if (!status.ok) return status;
  // The written form is tested too, since a feed that rounds away at three decimals, such as
  // 0.0004, would be written as 0.
  if (!(job.feed > 0.0) || GcodeNumber(job.feed) == "0") {
    return UsageFailure("--feed " + GcodeNumber(job.feed) +
                        " would be written as a feed of 0; give at least 0.001 mm/min");
  }
  switch (job.pen) {
    case PenKind::kZAxis:
      status = CheckNumber(rules, job.penUpZ, "--pen-up-z");
      // Comparing written forms catches a lift height that differs from the drawing height only
      // beyond the third decimal.
      if (status.ok && GcodeNumber(job.penUpZ) == GcodeNumber(kPenDownZ)) {
        return UsageFailure("--pen-up-z would be written Z" + GcodeNumber(job.penUpZ) +
                            ", the height where the pen draws; the pen would never lift");
      }
      break;
    case PenKind::kLaser:
      status = CheckNumber(rules, job.power, "--power");
      // A power of exactly 0 passes; a negative one, or a positive one written as 0, does not.
      if (status.ok && (job.power < 0.0 || (job.power > 0.0 && GcodeNumber(job.power) == "0"))) {
        return UsageFailure(
            "--power wants 0 or a power of at least 0.001, written with three "
            "decimals");
      }
      break;
    case PenKind::kServo: {
      status = CheckNumber(rules, job.servoDown, "--servo-down");
      if (status.ok) status = CheckNumber(rules, job.servoUp, "--servo-up");
      if (!status.ok) return status;
      const double least = rules.leastServo;
      const double most = rules.mostServo;
      for (const double value : {job.servoDown, job.servoUp}) {
        if (value < least || value > most) {
          return UsageFailure("--servo-down and --servo-up want " + GcodeNumber(least) + " to " +
                              GcodeNumber(most) + " for " + rules.name);
        }
      }
      if (GcodeNumber(job.servoDown) == GcodeNumber(job.servoUp)) {
        return UsageFailure("--servo-down and --servo-up would both be written S" +
                            GcodeNumber(job.servoUp) + "; the pen would never lift");
      }
      break;
    }
  }
  if (!status.ok) return status;
  // References to the job's own strings, checked in this order, so the first offending option is
  // the one reported.
  const struct {
    const std::string& text;
    const char* option;
  } userText[] = {{job.penDownCommand, "--pen-down"},
                  {job.penUpCommand, "--pen-up"},
                  {job.startCode, "--start-code"},
                  {job.endCode, "--end-code"}};
  for (const auto& user : userText) {
    status = CheckUserLines(rules, user.text, user.option);
    if (!status.ok) return status;
  }
  const PenLines pen = PenLinesOf(job);
  // Compared after user commands have replaced the built-in lines, so identical --pen-down and
  // --pen-up text is caught here as well.
  if (pen.down == pen.up) {
    return UsageFailure(
        "--pen-down and --pen-up would write the same line; the pen would never lift");
  }
  // The settling time is checked as milliseconds for every flavour, the larger of its two written
  // forms, so a seconds flavour is held to the same bound.
  if (job.pen == PenKind::kServo &&
      !NumberFits(rules, job.servoSettleSeconds * kMillisecondsPerSecond)) {
    return UsageFailure("the servo's settling time can't be written for " +
                        std::string(rules.name));
  }
  status = CheckNumber(rules, job.start.x, "the start position");
  if (status.ok) status = CheckNumber(rules, job.start.y, "the start position");
  if (status.ok) status = CheckNumber(rules, job.parkAt.x, "--park");
  if (status.ok) status = CheckNumber(rules, job.parkAt.y, "--park");
  return status;
}

Status CheckGcodeReach(GcodeFlavor flavor, double millimetres) {
  const FlavorRules& rules = RulesOf(flavor);
  if (NumberFits(rules, millimetres) && NumberFits(rules, -millimetres)) return Status{};
  return UsageFailure("the image would reach " + GivenNumber(millimetres) +
                      " mm on the machine, which " + rules.name + " can't read as it is (" +
                      Range(rules) + "); make it smaller with --width, --height or --dpi");
}

Status FormatGcodeFor(const std::vector<MachineLayer>& layers, const GcodeJob& job,
                      std::string& text, MachineTally& tally) {
  const Status checked = CheckGcodeJob(job);
  if (!checked.ok) return checked;
  const FlavorRules& rules = RulesOf(job.flavor);
  const PenLines pen = PenLinesOf(job);
  // Each pen block's dwells are counted once here and added each time the block is written, rather
  // than being parsed again for every path.
  MachineTally downDwells;
  MachineTally upDwells;
  CountDwellsFor(pen.down, job.flavor, downDwells);
  CountDwellsFor(pen.up, job.flavor, upDwells);
  const auto addDwells = [](const MachineTally& dwells, MachineTally& to) {
    to.dwells += dwells.dwells;
    to.dwellSeconds += dwells.dwellSeconds;
  };
  MachineTally count;
  Writer out{rules, std::string(), Status{}};
  const std::string feed = " F" + GcodeNumber(job.feed);
  out.Line(Comment(rules, "skeinrow: millimetres, x to the right, y up"));
  out.Lines(UserLines(job.startCode));
  CountDwellsFor(job.startCode, job.flavor, count);
  // G21 selects millimetres and G90 absolute coordinates, as the opening comment says. The pen is
  // then lifted before the first travel.
  out.Line("G21");
  out.Line("G90");
  out.Lines(pen.up);
  addDwells(upDwells, count);
  quarnet::Point at = job.start;
  // The loop stops at the first failed line or coordinate; whatever was written is then discarded.
  for (size_t i = 0; i < layers.size() && out.status.ok; ++i) {
    const MachineLayer& layer = layers[i];
    if (i > 0) {
      // Between layers the pen may first go to the park position, counted as travel, before the
      // message and the M0 stop that waits for the change.
      if (job.parkBeforePenChange) {
        out.Line("G0 " + out.XY(job.parkAt));
        count.travel += Distance(at, job.parkAt);
        at = job.parkAt;
      }
      // A named layer (a tone or an ink) names its pen; a pass names its direction.
      const std::string pen = layer.name.empty()
                                  ? "for layer " + std::to_string(i + 1)
                                  : "to pen " + std::to_string(i + 1) + ": " + layer.name;
      const std::string change =
          "change the pen " + pen +
          (layer.name.empty() ? ", the strokes at " + GcodeNumber(layer.direction) + " degrees"
                              : std::string()) +
          ", then resume";
      out.Line(Comment(rules, (rules.messageComment ? "MSG, " : "") + change));
      out.Line(rules.messageOnStop ? "M0 Change the pen " + pen : std::string("M0"));
    }
    const LayerEnds ends = EndsOf(layer);
    // The layer is drawn backwards, its paths in reverse order and each path reversed, when
    // nearestEndFirst is set, the layer has a vertex and its last point is nearer. Example: from
    // (0,0), with first (50,0) and last (10,0), drawing starts at (10,0).
    const bool backwards =
        job.nearestEndFirst && ends.any && Distance(at, ends.last) < Distance(at, ends.first);
    const size_t paths = layer.paths.size();
    for (size_t p = 0; p < paths && out.status.ok; ++p) {
      const Path& path = layer.paths[backwards ? paths - 1 - p : p];
      // Empty paths write and count nothing.
      if (path.empty()) continue;
      const size_t n = path.size();
      const auto vertex = [&](size_t k) { return path[backwards ? n - 1 - k : k]; };
      out.Line("G0 " + out.XY(vertex(0)));
      out.Lines(pen.down);
      // Travel is the straight line from where the pen was. Each path costs one lowering and one
      // lift, with their dwells.
      count.travel += Distance(at, vertex(0));
      ++count.lowerings;
      addDwells(downDwells, count);
      for (size_t k = 1; k < n; ++k) {
        // The feed is given on the first G1 of each path only and stays in effect for the rest of
        // it. A one-vertex path writes no G1 and draws nothing.
        out.Line("G1 " + out.XY(vertex(k)) + (k == 1 ? feed : std::string()));
        count.drawn += Distance(vertex(k - 1), vertex(k));
      }
      out.Lines(pen.up);
      ++count.lifts;
      addDwells(upDwells, count);
      at = vertex(n - 1);
    }
  }
  // Homing returns to job.start, the point that travel was counted from at the beginning.
  if (job.end == EndPosition::kHome) {
    out.Line("G0 " + out.XY(job.start));
    count.travel += Distance(at, job.start);
  }
  out.Lines(UserLines(job.endCode));
  CountDwellsFor(job.endCode, job.flavor, count);
  out.Line(rules.programEnd);
  if (!out.status.ok) return out.status;
  // Text and tally are replaced only on success; on failure the caller's values stay as they were.
  text = std::move(out.text);
  tally = count;
  return Status{};
}

void CountDwellsFor(const std::string& gcode, GcodeFlavor flavor, MachineTally& tally) {
  // For a milliseconds flavour S gives seconds and P milliseconds; for a seconds flavour only P
  // counts, in seconds.
  const bool milliseconds = RulesOf(flavor).dwellUnit == DwellUnit::kMilliseconds;
  size_t at = 0;
  while (at < gcode.size()) {
    // One line, its comments and spaces left out.
    std::string words;
    int depth = 0;
    // Parenthesised comments may nest and are dropped with their brackets, and ';' drops the rest
    // of the line. Spaces, tabs and carriage returns go and letters are uppercased, so "g4 p 500"
    // reads as "G4P500".
    for (; at < gcode.size() && gcode[at] != '\n'; ++at) {
      const char c = gcode[at];
      if (c == '(') ++depth;
      if (depth == 0 && c == ';') {
        while (at < gcode.size() && gcode[at] != '\n') ++at;
        break;
      }
      if (depth == 0 && c != ' ' && c != '\t' && c != '\r') {
        words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (c == ')' && depth > 0) --depth;
    }
    // Steps over the newline, or past the end on the last line.
    ++at;
    bool dwell = false;
    bool sawSeconds = false;
    double p = 0.0;
    double s = 0.0;
    // Words: a letter and a decimal number (a sign, digits and a point; no exponent).
    for (size_t k = 0; k < words.size();) {
      const char letter = words[k++];
      const size_t first = k;
      if (k < words.size() && (words[k] == '+' || words[k] == '-')) ++k;
      while (k < words.size() &&
             (std::isdigit(static_cast<unsigned char>(words[k])) != 0 || words[k] == '.')) {
        ++k;
      }
      // A leading '+' is stepped over because from_chars accepts '-' but not '+'.
      const size_t digits = first < words.size() && words[first] == '+' ? first + 1 : first;
      double value = 0.0;
      const auto read =
          std::from_chars(words.data() + digits, words.data() + k, value, std::chars_format::fixed);
      // A word whose number doesn't parse to its end, such as a bare letter, is skipped.
      if (read.ec != std::errc() || read.ptr != words.data() + k) continue;
      // G04 and G4.0 also read as 4, so they count as dwells too.
      if (letter == 'G' && value == kDwellCode) dwell = true;
      if (letter == 'P') p = std::max(value, 0.0);
      if (letter == 'S') {
        s = std::max(value, 0.0);
        sawSeconds = true;
      }
    }
    // A line counts as at most one dwell, and a P or S on a line without G4 adds nothing.
    if (!dwell) continue;
    ++tally.dwells;
    if (!milliseconds) {
      tally.dwellSeconds += p;
    } else {
      // Example: for marlin, "G4 P500" adds 0.5 s and "G4 S2" adds 2 s. For grbl, "G4 S2" adds
      // nothing, as S is ignored there.
      tally.dwellSeconds += sawSeconds ? s : p / kMillisecondsPerSecond;
    }
  }
}

}  // namespace skeinrow
