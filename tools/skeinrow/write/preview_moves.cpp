/*
 * Turns each kind of machine output back into the moves the preview draws: HPGL text, G-code text
 * for a job, a sewing plan and a drawing in millimetres. Each reader walks its input in order and
 * drives one MoveRecorder, which keeps the position, whether the pen is down and which pen is
 * loaded, and appends a move whenever the position changes or the pen goes down. Every reader
 * fills a local MachineMoves and moves it into the caller's only on success, so a failure leaves
 * `moves` as it was. PenColoursOf gives the colour list that the recorder indexes by pen number.
 */
#include "tools/skeinrow/write/preview_moves.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/skeinrow/units.h"
#include "tools/skeinrow/write/hpgl.h"

namespace skeinrow {
namespace {

constexpr double kPenDownZ = 0.0;  // where the G-code writer puts a Z-axis pen to draw
// The cap on pen numbers for SP and on the pen index that M0, colour changes and layers advance.
constexpr int32_t kMostPens = 9999;

// --- Recording moves -----------------------------------------------------------------

// The moves as a reader finds them: where the machine stands, whether it draws and
// with which pen.
struct MoveRecorder {
  // Moves are appended here. `colours` is indexed by `pen`, and `at` is where the last recorded
  // move ended.
  MachineMoves& out;
  const std::vector<Rgb>& colours;
  Point at;
  bool down = false;
  int32_t pen = 0;

  Rgb Colour() const {
    // A pen past the end of the list, such as pen 3 with two colours, gets the default Rgb{}, as a
    // layer without a readable colour does.
    return pen >= 0 && static_cast<size_t>(pen) < colours.size() ? colours[pen] : Rgb{};
  }

  // The pen put down where it stands: a dot, unless it is down already.
  void Lower() {
    // Lowering twice records nothing, so a second PD or M3 adds no dot.
    if (down) return;
    down = true;
    out.moves.push_back(MachineMove{at, true, pen, Colour()});
  }

  void Lift() { down = false; }

  // A move to p, drawn when the pen is down and `draws` allows it; false (nothing
  // recorded) when p is beyond reach.
  bool MoveTo(Point p, bool draws = true) {
    if (!WithinPreviewReach(p)) return false;
    // A move to where the machine already stands records nothing, so zero-length travel and
    // repeated stitch points add no moves.
    if (p == at) return true;
    out.moves.push_back(MachineMove{p, down && draws, pen, Colour()});
    at = p;
    return true;
  }
};

// A decimal number at text[at]: a sign, digits and at most one point, no exponent
// (neither format writes one). Advances at past it; false when there is none or it
// doesn't fit a double.
bool ReadDecimal(const std::string& text, size_t& at, double& value) {
  // The sign is read here and the magnitude on its own, because std::from_chars takes no leading
  // '+'. For example, "-12.5," read from 0 gives -12.5 and leaves `at` on the comma.
  size_t k = at;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
  const size_t first = k;
  bool point = false;
  size_t digits = 0;
  for (; k < text.size(); ++k) {
    const char c = text[k];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or a lone "." is not a number. On any failure, `at` is left where it was.
  if (digits == 0) return false;
  const bool negative = first > at && text[at] == '-';
  double magnitude = 0.0;
  const auto read =
      std::from_chars(text.data() + first, text.data() + k, magnitude, std::chars_format::fixed);
  // Fails when the value overflows a double or when from_chars stops short of the scanned
  // characters.
  if (read.ec != std::errc() || read.ptr != text.data() + k) return false;
  value = negative ? -magnitude : magnitude;
  at = k;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// --- HPGL ----------------------------------------------------------------------------

Status HpglFailure(size_t at, const std::string& why) {
  // The byte is shown counted from 1.
  return Failure("HPGL at byte " + std::to_string(at + 1) + ": " + why);
}

}  // namespace

// Gives one colour per layer in layer order, so entry i is the colour of pen i in
// MovesFromDrawing. For example, "#ff8000" gives 255, 128, 0.
std::vector<Rgb> PenColoursOf(const Drawing& drawing) {
  std::vector<Rgb> colours;
  for (const Layer& layer : drawing.layers) {
    Rgb colour;
    const std::string& hex = layer.colour;
    if (hex.size() == 7 && hex[0] == '#' && std::all_of(hex.begin() + 1, hex.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      unsigned char channels[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        // All six characters were checked as hex digits above, so each two-digit parse succeeds.
        std::from_chars(hex.data() + 1 + 2 * k, hex.data() + 3 + 2 * k, channels[k], 16);
      }
      colour = Rgb{channels[0], channels[1], channels[2]};
    }
    colours.push_back(colour);
  }
  return colours;
}

Status MovesFromHpgl(const std::string& text, const std::vector<Rgb>& penColours,
                     MachineMoves& moves) {
  MachineMoves result;
  // The plotter starts at the origin with the pen up and pen index 0.
  MoveRecorder record{result, penColours, Point{0.0, 0.0}};
  bool holding = false;  // a pen is taken
  bool relative = false;
  std::vector<double> numbers;
  size_t at = 0;
  while (at < text.size()) {
    if (IsBlank(text[at]) || text[at] == ';') {
      ++at;
      continue;
    }
    const size_t commandAt = at;
    // A failure here names the byte where the command starts.
    if (at + 1 >= text.size() || std::isalpha(static_cast<unsigned char>(text[at])) == 0 ||
        std::isalpha(static_cast<unsigned char>(text[at + 1])) == 0) {
      return HpglFailure(at, "expected a two-letter command");
    }
    // Commands are read without regard to case.
    std::string command{static_cast<char>(std::toupper(static_cast<unsigned char>(text[at]))),
                        static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])))};
    at += 2;
    numbers.clear();
    // Arguments are separated by blanks or commas and end at ';' or at the next letter, so
    // "PU0,0PD10,10" reads as two commands.
    while (at < text.size()) {
      if (IsBlank(text[at]) || text[at] == ',') {
        ++at;
        continue;
      }
      if (text[at] == ';' || std::isalpha(static_cast<unsigned char>(text[at])) != 0) break;
      double value = 0.0;
      // This failure names the byte of the bad number, not the command.
      if (!ReadDecimal(text, at, value)) return HpglFailure(at, "expected a number");
      numbers.push_back(value);
    }
    // IN lifts the pen and goes back to absolute pairs. It keeps the position and ignores its
    // numbers.
    if (command == "IN") {
      record.Lift();
      relative = false;
      continue;
    }
    if (command == "DF" || command == "VS") continue;
    if (command == "SP") {
      const double pen = numbers.empty() ? 0.0 : numbers[0];
      // A NaN also fails here, because it is not >= 0.
      if (numbers.size() > 1 || !(pen >= 0.0) || pen > kMostPens || pen != std::floor(pen)) {
        return HpglFailure(commandAt, "SP wants one pen number, 0 to " + std::to_string(kMostPens));
      }
      record.Lift();
      // SP0 or a bare SP puts the pen away but keeps the last pen index. SP3 loads pen index 2.
      holding = pen > 0.0;
      if (holding) record.pen = static_cast<int32_t>(pen) - 1;
      continue;
    }
    // The PA or PR mode lasts for later PU and PD commands.
    if (command == "PA" || command == "PR") relative = command == "PR";
    if (command == "PU") record.Lift();
    // PD without a pen leaves the pen up, so its pairs are travel. With a pen, PD first records a
    // dot where the plotter stands.
    if (command == "PD" && holding) record.Lower();
    if (command != "PA" && command != "PR" && command != "PU" && command != "PD") {
      return HpglFailure(commandAt, command + " isn't a command the preview reads");
    }
    if (numbers.size() % 2 != 0) return HpglFailure(commandAt, "an odd count of coordinates");
    for (size_t k = 0; k < numbers.size(); k += 2) {
      Point p{numbers[k] / kHpglUnitsPerMillimetre, numbers[k + 1] / kHpglUnitsPerMillimetre};
      // Each relative pair counts from the end of the one before. At 40 units a millimetre,
      // PR400,-200 from (10, 5) goes to (20, 0).
      if (relative) p = Point{record.at.x + p.x, record.at.y + p.y};
      if (!record.MoveTo(p)) return HpglFailure(commandAt, "a position beyond reach");
    }
  }
  moves = std::move(result);
  return Status{};
}

namespace {

// --- G-code --------------------------------------------------------------------------

// The words of one line of G-code: its G and M codes in order and the last value of
// every other letter.
struct GcodeWords {
  std::vector<double> gCodes;
  std::vector<double> mCodes;
  std::array<bool, 26> has{};
  std::array<double, 26> value{};

  // Only uppercase letters are passed in. A letter that is absent reads as 0.
  bool Has(char letter) const { return has[static_cast<size_t>(letter - 'A')]; }
  double Value(char letter) const { return value[static_cast<size_t>(letter - 'A')]; }
};

// The words of `line`, comments left out; an empty reason when it reads, otherwise
// why not.
std::string ReadGcodeWords(const std::string& line, bool messageOnStop, GcodeWords& words) {
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    // '%' program markers are skipped like blanks.
    if (IsBlank(c) || c == '%') {
      ++at;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      // A comment ends at the first ')'; comments do not nest.
      const size_t close = line.find(')', at);
      if (close == std::string::npos) return "a comment is left open";
      at = close + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      // A character that cannot be printed is shown as '?'.
      return std::string("'") + (std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?') +
             "' isn't part of a word";
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    double value = 0.0;
    if (!ReadDecimal(line, at, value)) return std::string(1, letter) + " wants a number";
    if (letter == 'G') {
      words.gCodes.push_back(value);
    } else if (letter == 'M') {
      words.mCodes.push_back(value);
      // With messageOnStop, M0 or M1 ends the line's words, so a message after it is never parsed.
      if (messageOnStop && (value == 0.0 || value == 1.0)) break;  // the rest is a message
    } else {
      words.has[static_cast<size_t>(letter - 'A')] = true;
      // When a letter repeats, the last value wins: "X1 X2" gives X 2.
      words.value[static_cast<size_t>(letter - 'A')] = value;
    }
  }
  return std::string();
}

// The lines of user text without their surrounding blanks.
std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  // An empty command gives no lines, where the loop below would give one empty line.
  if (text.empty()) return lines;
  size_t at = 0;
  // `<=` keeps a last line that has no newline after it.
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    size_t first = at;
    size_t last = end;
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    lines.push_back(text.substr(first, last - first));
    at = end + 1;
  }
  return lines;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Status GcodeFailure(size_t line, const std::string& why) {
  return Failure("G-code line " + std::to_string(line) + ": " + why);
}

// The reading state of a G-code program.
struct GcodeState {
  bool metric = true;
  bool absolute = true;
  int motion = 0;  // G0 or G1
  double z = 0.0;
  bool ended = false;
};

// Whether a servo at `angle` holds the pen down.
bool ServoDown(const GcodeJob& job, double angle) {
  // Down when the angle is strictly nearer servoDown. With down 30 and up 90, S50 is down; an
  // angle exactly halfway counts as up.
  return std::fabs(angle - job.servoDown) < std::fabs(angle - job.servoUp);
}

}  // namespace

Status MovesFromGcode(const std::string& text, const GcodeJob& job,
                      const std::vector<Rgb>& penColours, MachineMoves& moves) {
  const FlavorRules& rules = RulesOf(job.flavor);
  const std::vector<std::string> downLines = TrimmedLines(job.penDownCommand);
  const std::vector<std::string> upLines = TrimmedLines(job.penUpCommand);
  MachineMoves result;
  result.start = job.start;
  // The start is checked before the recorder begins from it.
  if (!WithinPreviewReach(job.start)) return Failure("G-code: the start position is beyond reach");
  MoveRecorder record{result, penColours, job.start};
  GcodeState state;
  // Z starts at penUpZ, so a Z-axis pen starts up.
  state.z = job.penUpZ;
  size_t lineNumber = 0;
  // Lines split on '\n'; a trailing '\r' is read as a blank. lineNumber also counts blank lines,
  // so failures match the file's own line numbers.
  for (size_t at = 0; at < text.size() && !state.ended;) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    GcodeWords words;
    const std::string why = ReadGcodeWords(line, rules.messageOnStop, words);
    if (!why.empty()) return GcodeFailure(lineNumber, why);

    bool axesMove = true;  // X, Y and Z are a G0 or G1 move, not another code's words
    // Units and mode apply to the whole line before its axes are read, whatever their order in the
    // line. Any other G code, such as G92 X0, makes the line's X, Y and Z its own words, and
    // nothing moves.
    for (const double g : words.gCodes) {
      if (g == 0.0 || g == 1.0) {
        state.motion = static_cast<int>(g);
      } else if (g == 2.0 || g == 3.0) {
        return GcodeFailure(lineNumber, "arcs (G2, G3) aren't drawn by the preview");
      } else if (g == 20.0 || g == 21.0) {
        state.metric = g == 21.0;
      } else if (g == 90.0 || g == 91.0) {
        state.absolute = g == 90.0;
      } else {
        axesMove = false;
      }
    }
    const double scale = state.metric ? 1.0 : kMillimetresPerInch;
    const auto axis = [&](char letter, double from) {
      const double value = words.Value(letter) * scale;
      // Under G91, X5 from x = 10 gives 15. Under G20, X1 gives kMillimetresPerInch mm.
      return state.absolute ? value : from + value;
    };

    // The pen first, as the firmwares turn a spindle or laser on or off before the
    // line's move; a Z move lowers or lifts before it goes across.
    std::string trimmed = line;
    trimmed.erase(trimmed.begin(),
                  std::find_if(trimmed.begin(), trimmed.end(), [](char c) { return !IsBlank(c); }));
    while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.pop_back();
    // A line in both the down and up lists does neither.
    const bool userDown = Holds(downLines, trimmed) && !Holds(upLines, trimmed);
    const bool userUp = Holds(upLines, trimmed) && !Holds(downLines, trimmed);
    if (userDown) record.Lower();
    if (userUp) record.Lift();
    const bool penFromWords = !userDown && !userUp;
    for (const double m : words.mCodes) {
      if (!penFromWords) break;
      if (job.pen == PenKind::kLaser) {
        if (m == 3.0 || m == 4.0) record.Lower();
        if (m == 5.0) record.Lift();
      } else if (job.pen == PenKind::kServo && words.Has('S')) {
        const bool servo =
            rules.servoByM280 ? m == 280.0 && words.Has('P') && words.Value('P') == 0.0 : m == 3.0;
        if (servo && ServoDown(job, words.Value('S'))) record.Lower();
        if (servo && !ServoDown(job, words.Value('S'))) record.Lift();
      }
    }
    if (axesMove && words.Has('Z')) {
      // Z is followed for every pen kind, so the reach check applies to all of them.
      state.z = axis('Z', state.z);
      if (!(std::fabs(state.z) <= kFarthestPreviewMillimetres)) {
        return GcodeFailure(lineNumber, "a position beyond reach");
      }
      if (job.pen == PenKind::kZAxis && penFromWords) {
        // With penUpZ 5, Z2 lowers the pen (2 from 0, 3 from 5), while Z2.5 is a tie and lifts it.
        if (std::fabs(state.z - kPenDownZ) < std::fabs(state.z - job.penUpZ)) {
          record.Lower();
        } else {
          record.Lift();
        }
      }
    }
    if (axesMove && (words.Has('X') || words.Has('Y'))) {
      // An axis missing from the line keeps its current value.
      const Point to{words.Has('X') ? axis('X', record.at.x) : record.at.x,
                     words.Has('Y') ? axis('Y', record.at.y) : record.at.y};
      // GRBL's laser mode keeps the beam off during rapid moves.
      const bool draws =
          !(job.pen == PenKind::kLaser && job.flavor == GcodeFlavor::kGrbl && state.motion == 0);
      if (!record.MoveTo(to, draws)) return GcodeFailure(lineNumber, "a position beyond reach");
    }
    for (const double m : words.mCodes) {
      // M0 moves to the next pen after the line's own move, without lifting the current one.
      if (m == 0.0 && record.pen < kMostPens) ++record.pen;
      // Reading stops after the line that holds M2 or M30.
      if (m == 2.0 || m == 30.0) state.ended = true;
    }
  }
  moves = std::move(result);
  return Status{};
}

Status MovesFromStitches(const StitchPlan& plan, const std::vector<Rgb>& threadColours,
                         MachineMoves& moves) {
  // The bound is checked in whole steps, before dividing into millimetres.
  constexpr int64_t kFarthestSteps =
      static_cast<int64_t>(kFarthestPreviewMillimetres) * kDstUnitsPerMillimetre;
  MachineMoves result;
  MoveRecorder record{result, threadColours, Point{0.0, 0.0}};
  for (const StitchStep& step : plan.steps) {
    if (step.x < -kFarthestSteps || step.x > kFarthestSteps || step.y < -kFarthestSteps ||
        step.y > kFarthestSteps) {
      return Failure("the sewing plan reaches beyond the preview's reach");
    }
    // With the header's 0.1 mm steps, x = 125 becomes 12.5 mm.
    const Point p{static_cast<double>(step.x) / kDstUnitsPerMillimetre,
                  static_cast<double>(step.y) / kDstUnitsPerMillimetre};
    switch (step.kind) {
      case StitchKind::kStitch:
        // Thread from the last needle point, or the frame's move and the needle down.
        record.MoveTo(p);
        record.Lower();
        break;
      case StitchKind::kJump:
      case StitchKind::kTrim:
        record.Lift();
        record.MoveTo(p);
        break;
      case StitchKind::kColourChange:
        record.Lift();
        // The colour change loads the next thread index, capped like pens.
        if (record.pen < kMostPens) ++record.pen;
        record.MoveTo(p);
        break;
    }
  }
  moves = std::move(result);
  return Status{};
}

Status MovesFromDrawing(const Drawing& millimetres, const std::vector<Rgb>& penColours,
                        MachineMoves& moves) {
  MachineMoves result;
  MoveRecorder record{result, penColours, Point{0.0, 0.0}};
  for (size_t i = 0; i < millimetres.layers.size(); ++i) {
    // The pen index is the layer index, capped at kMostPens.
    record.pen = static_cast<int32_t>(std::min<size_t>(i, kMostPens));
    for (const DrawnPath& path : millimetres.layers[i].paths) {
      for (size_t k = 0; k < path.points.size(); ++k) {
        const Point p = path.points[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !record.MoveTo(p)) {
          return Failure("the drawing has a vertex the preview can't place");
        }
        // The first vertex is reached pen up, and the dot goes there. Later vertices draw, so a
        // single-vertex path is only the dot.
        if (k == 0) record.Lower();
      }
      // The pen is lifted after each path, so the next path is reached as travel.
      record.Lift();
    }
  }
  moves = std::move(result);
  return Status{};
}

}  // namespace skeinrow
