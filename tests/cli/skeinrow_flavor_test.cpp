// G-code for GRBL, Marlin and LinuxCNC (write/gcode.h), read back as each firmware reads it:
// every line of the GRBL and Marlin programs checked against the commands and words
// their documentation lists, the LinuxCNC programs read by LinuxCNC's own rs274; the
// pen never travels down, the laser never travels on, servo moves wait in the
// firmware's own dwell unit, the program ends with the pen up where it was asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/placement.h"

namespace clitest {
namespace {

using skeinrow::GcodeFlavor;
using skeinrow::GcodeJob;
using skeinrow::MachineLayer;
using skeinrow::MachineTally;
using skeinrow::PenKind;

const std::string kRs274 = RS274_PROGRAM;

struct P {
  double x = 0.0;
  double y = 0.0;
};

double Gap(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A command and the words that may follow it.
struct Command {
  const char* code;
  const char* letters;
  bool message;  // the rest of the line is text for the operator
};

// What each firmware documents, written from its own reference pages: GRBL 1.1's
// supported G-code list and Marlin 2's G-code index, with their line buffers (GRBL:
// LINE_BUFFER_SIZE 80 with its terminator; Marlin: MAX_CMD_SIZE 96), comment styles
// (Marlin: ';' only), dwell units (GRBL G4 P seconds; Marlin G4 P milliseconds or S
// seconds), laser and servo commands (GRBL M4 dynamic power in laser mode; Marlin
// M3/M4 laser on, M5 off, M280 P<servo> S<angle>), program ends (Marlin has no M2).
struct Firmware {
  GcodeFlavor flavor;
  size_t longestLine;
  bool parenthesisComments;
  double secondsPerP;
  bool secondsInS;  // G4 S<seconds>
  std::vector<Command> commands;
  std::vector<std::string> laserOn;
  std::string servo;
  std::string programEnd;
};

const Firmware kGrbl{GcodeFlavor::kGrbl,
                     79,
                     true,
                     1.0,
                     false,
                     {{"G0", "XYZF", false},
                      {"G1", "XYZF", false},
                      {"G4", "P", false},
                      {"G17", "", false},
                      {"G20", "", false},
                      {"G21", "", false},
                      {"G90", "", false},
                      {"G91", "", false},
                      {"M0", "", false},
                      {"M2", "", false},
                      {"M30", "", false},
                      {"M3", "S", false},
                      {"M4", "S", false},
                      {"M5", "", false}},
                     {"M4"},
                     "M3",
                     "M2"};

const Firmware kMarlin{GcodeFlavor::kMarlin,
                       95,
                       false,
                       0.001,
                       true,
                       {{"G0", "XYZFS", false},
                        {"G1", "XYZFS", false},
                        {"G4", "PS", false},
                        {"G21", "", false},
                        {"G90", "", false},
                        {"M0", "PS", true},
                        {"M3", "SIO", false},
                        {"M4", "SIO", false},
                        {"M5", "", false},
                        {"M280", "PS", false},
                        {"M400", "", false}},
                       {"M3", "M4"},
                       "M280",
                       "M400"};

// LinuxCNC's words, for the same walk through the program (rs274 reads it too).
const Firmware kLinuxcnc{GcodeFlavor::kLinuxcnc,
                         255,
                         true,
                         1.0,
                         false,
                         {{"G0", "XYZF", false},
                          {"G1", "XYZF", false},
                          {"G4", "P", false},
                          {"G17", "", false},
                          {"G21", "", false},
                          {"G90", "", false},
                          {"M0", "", false},
                          {"M2", "", false},
                          {"M3", "S", false},
                          {"M4", "S", false},
                          {"M5", "", false}},
                         {"M4"},
                         "M3",
                         "M2"};

const Firmware& FirmwareOf(GcodeFlavor flavor) {
  return flavor == GcodeFlavor::kGrbl     ? kGrbl
         : flavor == GcodeFlavor::kMarlin ? kMarlin
                                          : kLinuxcnc;
}

// What a machine did with a program: the runs drawn, where it stopped for a pen change,
// how long each dwell after a servo move lasted, and how it ended.
struct Walk {
  std::vector<std::string> faults;
  std::vector<std::vector<P>> runs;
  std::vector<P> stops;  // where the tool stood at each M0
  std::vector<double> servoDwells;
  P first;  // the first position reached
  bool moved = false;
  P end;
  bool ended = false;
  bool endedUp = false;
  int commands = 0;
};

bool ReadNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  bool digit = false;
  bool point = false;
  for (size_t k = at; k < text.size(); ++k) {
    if (std::isdigit(static_cast<unsigned char>(text[k])) != 0) {
      digit = true;
    } else if (text[k] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  value = std::stod(text);
  return true;
}

// Walks a program as the firmware reads it. The machine knows its own pen: a Z pen is
// down at Z0, a servo pen at `servoDown`, a laser burns while on with power above 0.
Walk WalkProgram(const std::string& text, const Firmware& fw, PenKind pen, double servoDown) {
  Walk walk;
  P at;
  double z = 1.0;  // up until moved
  double servo = servoDown + 1.0;
  bool laser = false;
  double feed = 0.0;
  bool servoMoved = false;  // the last command moved the servo
  const auto down = [&] {
    return pen == PenKind::kZAxis ? z == 0.0 : pen == PenKind::kServo ? servo == servoDown : laser;
  };
  std::istringstream lines(text);
  std::string lastLine;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > fw.longestLine) walk.faults.push_back("line too long: " + line);
    std::string code = line;
    if (fw.parenthesisComments) {
      for (size_t open; (open = code.find('(')) != std::string::npos;) {
        const size_t close = code.find(')', open);
        if (close == std::string::npos) {
          walk.faults.push_back("unclosed comment: " + line);
          break;
        }
        code.erase(open, close - open + 1);
      }
    } else if (code.find('(') != std::string::npos) {
      walk.faults.push_back("a comment in parentheses, which this firmware reads as code: " + line);
    }
    code = code.substr(0, code.find(';'));
    std::istringstream words(code);
    std::string name;
    if (!(words >> name)) continue;
    lastLine = name;
    ++walk.commands;
    const auto rule = std::find_if(fw.commands.begin(), fw.commands.end(),
                                   [&](const Command& c) { return name == c.code; });
    if (rule == fw.commands.end()) {
      walk.faults.push_back("not a documented command: " + line);
      continue;
    }
    std::map<char, double> value;
    if (!rule->message) {
      for (std::string word; words >> word;) {
        double number = 0.0;
        if (std::string(rule->letters).find(word[0]) == std::string::npos ||
            !ReadNumber(word.substr(1), number) || value.count(word[0]) != 0) {
          walk.faults.push_back("not a word " + name + " takes: " + word + " in " + line);
          continue;
        }
        value[word[0]] = number;
      }
    }
    const bool wasServoMove = servoMoved;
    servoMoved = false;
    if (name == "G0" || name == "G1") {
      if (value.count('F') != 0) feed = value['F'];
      if (value.count('Z') != 0) z = value['Z'];
      const P to{value.count('X') != 0 ? value['X'] : at.x,
                 value.count('Y') != 0 ? value['Y'] : at.y};
      const bool moves = Gap(at, to) > 1e-9;
      if (name == "G1" && !(feed > 0.0))
        walk.faults.push_back("a feed move without a feed: " + line);
      if (moves && name == "G0" && down()) {
        walk.faults.push_back(std::string(pen == PenKind::kLaser ? "travel with the laser on: "
                                                                 : "travel with the pen down: ") +
                              line);
      }
      if (moves && name == "G1" && !down()) walk.faults.push_back("drawn with the pen up: " + line);
      if (moves && !walk.moved) walk.first = to, walk.moved = true;
      if (moves && name == "G1") {
        if (walk.runs.empty() || Gap(walk.runs.back().back(), at) > 1e-9) walk.runs.push_back({at});
        walk.runs.back().push_back(to);
      }
      at = to;
    } else if (name == fw.servo && pen == PenKind::kServo) {
      if (name == "M280" && value['P'] != 0.0) walk.faults.push_back("not servo 0: " + line);
      servo = value['S'];
      servoMoved = true;
    } else if ((name == "M3" || name == "M4") && pen == PenKind::kLaser) {
      if (std::find(fw.laserOn.begin(), fw.laserOn.end(), name) == fw.laserOn.end()) {
        walk.faults.push_back("the laser turned on by " + name +
                              ", which this firmware doesn't "
                              "scale with the speed: " +
                              line);
      }
      laser = value['S'] > 0.0;
    } else if (name == "M5") {
      laser = false;
    } else if (name == "G4") {
      const double seconds =
          fw.secondsInS && value.count('S') != 0 ? value['S'] : value['P'] * fw.secondsPerP;
      if (wasServoMove) walk.servoDwells.push_back(seconds);
    } else if (name == "M0") {
      if (down()) walk.faults.push_back("a pen change with the pen down");
      walk.stops.push_back(at);
    } else if (name == fw.programEnd) {
      walk.ended = true;
      walk.endedUp = !down();
      walk.end = at;
    }
    if (pen == PenKind::kServo && servoMoved == false && wasServoMove && name != "G4") {
      walk.faults.push_back("a servo move without a dwell after it");
    }
  }
  if (lastLine != fw.programEnd)
    walk.faults.push_back("the program doesn't end with " + fw.programEnd);
  return walk;
}

// Two layers of paths in millimetres, the first starting far from the origin and
// ending near it: drawn from its near end, it starts at (12, 8).
std::vector<MachineLayer> TwoLayers() {
  std::vector<MachineLayer> layers(2);
  layers[0].direction = 0.0;
  layers[0].paths = {{{80.0, 60.0}, {95.5, 60.0}, {80.0, 61.25}, {95.5, 62.5}},
                     {{40.0, 30.0}, {41.0, 45.0}},
                     {{20.0, 20.0}, {30.0, 20.0}, {20.0, 21.0}, {12.0, 8.0}}};
  layers[1].direction = 90.0;
  layers[1].paths = {{{50.0, 50.0}, {50.0, 70.125}, {51.0, 70.125}}, {{5.0, 5.0}, {6.0, 6.0}}};
  return layers;
}

// Every path of the layers is one drawn run, forwards or backwards, within 0.001 mm.
void ExpectRunsArePaths(const Walk& walk, const std::vector<MachineLayer>& layers) {
  std::vector<std::vector<P>> paths;
  for (const MachineLayer& layer : layers) {
    for (const skeinrow::Path& path : layer.paths) {
      paths.emplace_back();
      for (const quarnet::Point& p : path) paths.back().push_back(P{p.x, p.y});
    }
  }
  ASSERT_EQ(walk.runs.size(), paths.size());
  for (const std::vector<P>& run : walk.runs) {
    const auto same = [&run](std::vector<P> path, bool reversed) {
      if (reversed) std::reverse(path.begin(), path.end());
      if (path.size() != run.size()) return false;
      for (size_t k = 0; k < run.size(); ++k) {
        if (Gap(path[k], run[k]) > 0.001) return false;
      }
      return true;
    };
    const auto match = std::find_if(paths.begin(), paths.end(), [&](const std::vector<P>& path) {
      return same(path, false) || same(path, true);
    });
    ASSERT_NE(match, paths.end()) << "a run that is no path, from " << run[0].x << "," << run[0].y;
    paths.erase(match);
  }
}

std::string Format(const std::vector<MachineLayer>& layers, const GcodeJob& job,
                   MachineTally* tally = nullptr) {
  std::string text;
  MachineTally counted;
  const skeinrow::Status status = skeinrow::FormatGcodeFor(layers, job, text, counted);
  EXPECT_TRUE(status.ok) << status.message;
  if (tally != nullptr) *tally = counted;
  return text;
}

const PenKind kPens[] = {PenKind::kZAxis, PenKind::kServo, PenKind::kLaser};
const GcodeFlavor kFlavors[] = {GcodeFlavor::kGrbl, GcodeFlavor::kMarlin, GcodeFlavor::kLinuxcnc};

// Every flavour and pen: each line is a documented command with its own words and
// within the line buffer; the pen never travels down; servo moves wait 0.2 s as the
// firmware counts it; each path is drawn; the tool parks (pen up) at each pen change,
// starts at the near end, and ends home with the pen up and the firmware's own end.
TEST(SkeinrowFlavor, EveryLineDocumentedAndEveryMoveSafe) {
  const std::vector<MachineLayer> layers = TwoLayers();
  for (const GcodeFlavor flavor : kFlavors) {
    for (const PenKind pen : kPens) {
      SCOPED_TRACE(std::string(skeinrow::RulesOf(flavor).name) + " pen " +
                   std::to_string(static_cast<int>(pen)));
      GcodeJob job;
      job.flavor = flavor;
      job.pen = pen;
      job.power = 200.0;
      job.parkAt = quarnet::Point{-10.0, 100.0};
      MachineTally tally;
      const std::string text = Format(layers, job, &tally);
      const Walk walk = WalkProgram(text, FirmwareOf(flavor), pen, job.servoDown);
      EXPECT_TRUE(walk.faults.empty()) << walk.faults.front() << "\n" << text;
      ExpectRunsArePaths(walk, layers);
      ASSERT_EQ(walk.stops.size(), 1u);
      EXPECT_LT(Gap(walk.stops[0], P{-10.0, 100.0}), 1e-9);
      EXPECT_LT(Gap(walk.first, P{12.0, 8.0}), 1e-9) << "not the end nearest the start";
      EXPECT_TRUE(walk.ended);
      EXPECT_TRUE(walk.endedUp);
      EXPECT_LT(Gap(walk.end, P{0.0, 0.0}), 1e-9);
      if (pen == PenKind::kServo) {
        EXPECT_EQ(walk.servoDwells.size(), static_cast<size_t>(2 * 5 + 1));
        for (const double seconds : walk.servoDwells) EXPECT_NEAR(seconds, 0.2, 1e-9);
        EXPECT_NEAR(tally.dwellSeconds, 0.2 * 11, 1e-9);
      }
      EXPECT_EQ(tally.lowerings, 5);
      EXPECT_EQ(tally.lifts, 5);
    }
  }
}

// With the pen left where it stopped, no parking and no reordering, the LinuxCNC
// flavour writes the plain program the command has always written, line for line.
TEST(SkeinrowFlavor, LinuxcncPlainProgram) {
  MachineLayer layer;
  layer.paths = {{{1.0, 2.0}, {11.0, 2.0}, {11.0, 7.5}}};
  GcodeJob job;
  job.feed = 750.0;
  job.penUpZ = 3.25;
  job.end = skeinrow::EndPosition::kStay;
  job.parkBeforePenChange = false;
  job.nearestEndFirst = false;
  MachineTally tally;
  EXPECT_EQ(Format({layer}, job, &tally),
            "(skeinrow: millimetres, x to the right, y up)\nG21\nG90\nG0 Z3.25\n"
            "G0 X1 Y2\nG1 Z0 F750\nG1 X11 Y2 F750\nG1 X11 Y7.5\nG0 Z3.25\nM2\n");
  EXPECT_DOUBLE_EQ(tally.drawn, 15.5);
  EXPECT_DOUBLE_EQ(tally.travel, std::hypot(1.0, 2.0));
  EXPECT_EQ(tally.lowerings, 1);
  EXPECT_EQ(tally.lifts, 1);
  // A second layer, named: the pen change says its name.
  MachineLayer named = layer;
  named.name = "red";
  job.parkBeforePenChange = true;
  const std::string two = Format({layer, named}, job, &tally);
  EXPECT_NE(two.find("\nG0 X0 Y0\n(MSG, change the pen to pen 2: red, then resume)\nM0\n"),
            std::string::npos)
      << two;
  job.flavor = skeinrow::GcodeFlavor::kMarlin;
  EXPECT_NE(Format({layer, named}, job, &tally).find("\nM0 Change the pen to pen 2: red\n"),
            std::string::npos);
  job.flavor = skeinrow::GcodeFlavor::kLinuxcnc;
  job.parkBeforePenChange = false;
  job.penDownCommand = "M7";
  job.penUpCommand = "M9 (mist off)";
  EXPECT_EQ(Format({layer}, job, &tally),
            "(skeinrow: millimetres, x to the right, y up)\nG21\nG90\nM9 (mist off)\n"
            "G0 X1 Y2\nM7\nG1 X11 Y2 F750\nG1 X11 Y7.5\nM9 (mist off)\nM2\n");
}

// rs274 reads the LinuxCNC flavour of every pen without an error: no traverse with the
// pen down (Z0, the spindle at the servo's down speed) or the laser turning, the laser
// turned on counter-clockwise (M4, power scaled with the speed) only, and the lengths
// the writer counted (for --stats) those of the moves rs274 read.
TEST(SkeinrowFlavor, LinuxcncReadByRs274) {
  const TempDir dir;
  const std::vector<MachineLayer> layers = TwoLayers();
  for (const PenKind pen : kPens) {
    GcodeJob job;
    job.pen = pen;
    job.power = 40.0;
    job.startCode = "G17 (xy plane)";
    job.endCode = "G4 P1.5";
    const std::string file = dir.File("plot.ngc");
    MachineTally tally;
    WriteText(file, Format(layers, job, &tally));
    const TempDir home;
    const Outcome read = RunProgram(kRs274, {"-g", file}, {"HOME=" + home.path()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err.find("rror"), std::string::npos) << read.err;
    std::istringstream lines(read.out);
    double z = 1.0;
    P at;
    double travelled = 0.0;  // what rs274 moved pen up, and down
    double drawn = 0.0;
    bool turning = false;
    double speed = 0.0;
    bool clockwise = false;
    int feeds = 0;
    std::vector<std::string> faults;
    for (std::string line; std::getline(lines, line);) {
      const auto has = [&line](const char* name) { return line.find(name) != std::string::npos; };
      if (has("SET_SPINDLE_SPEED(")) speed = std::stod(line.substr(line.find(", ") + 2));
      if (has("START_SPINDLE_CLOCKWISE")) turning = true, clockwise = true;
      if (has("START_SPINDLE_COUNTERCLOCKWISE")) turning = true, clockwise = false;
      if (has("STOP_SPINDLE_TURNING")) turning = false;
      const bool down = pen == PenKind::kZAxis   ? z == 0.0
                        : pen == PenKind::kServo ? turning && speed == job.servoDown
                                                 : turning;
      if (has("STRAIGHT_FEED(")) ++feeds;
      if (pen == PenKind::kLaser && turning && clockwise) faults.push_back("M3 laser: " + line);
      if (has("STRAIGHT_TRAVERSE(") || has("STRAIGHT_FEED(")) {
        std::istringstream args(line.substr(line.find('(') + 1));
        std::string x, y, zText;
        std::getline(args, x, ',');
        std::getline(args, y, ',');
        std::getline(args, zText, ',');
        const P to{std::stod(x), std::stod(y)};
        if (has("STRAIGHT_TRAVERSE(") && down && Gap(at, to) > 1e-9) faults.push_back(line);
        (has("STRAIGHT_TRAVERSE(") ? travelled : drawn) += Gap(at, to);
        at = to;
        z = std::stod(zText);
      }
      if (has("PROGRAM_END(") && down) faults.push_back("ended with the pen down");
    }
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GE(feeds, 9);
    // The writer's counts are the moves rs274 read (to its four decimals).
    EXPECT_NEAR(tally.travel, travelled, 0.001);
    EXPECT_NEAR(tally.drawn, drawn, 0.001);
    EXPECT_NE(read.out.find("DWELL(1.5000)"), std::string::npos);
  }
}

// The checks above fail on the faults a writer could make: dwell in the wrong unit,
// the laser on during travel, a laser turned on by M3 where M4 is wanted, a comment
// Marlin can't read, a line over the buffer, an undocumented word.
TEST(SkeinrowFlavor, WalkCatchesPlantedFaults) {
  const std::vector<MachineLayer> layers = TwoLayers();
  struct Case {
    GcodeFlavor flavor;
    PenKind pen;
    const char* from;
    std::string to;
    const char* fault;
    int nth;  // which occurrence of `from` is replaced, from 1
  };
  const std::string longComment = "G21 (" + std::string(90, 'x') + ")";
  const Case cases[] = {
      {GcodeFlavor::kMarlin, PenKind::kServo, "G4 P200", "G4 P0.2", nullptr, 1},
      {GcodeFlavor::kGrbl, PenKind::kServo, "G4 P0.2", "G4 P200", nullptr, 1},
      {GcodeFlavor::kMarlin, PenKind::kLaser, "M5\n", "", "travel with the laser on", 2},
      {GcodeFlavor::kGrbl, PenKind::kLaser, "M4 S", "M3 S", "the laser turned on by M3", 1},
      {GcodeFlavor::kGrbl, PenKind::kZAxis, "G0 Z2\n", "", "travel with the pen down", 2},
      {GcodeFlavor::kMarlin, PenKind::kZAxis, "; change", "(change", "parentheses", 1},
      {GcodeFlavor::kGrbl, PenKind::kZAxis, "G21", longComment, "line too long", 1},
      {GcodeFlavor::kMarlin, PenKind::kZAxis, "M400", "M2", "not a documented command", 1},
      {GcodeFlavor::kGrbl, PenKind::kServo, "M3 S30", "M3 S30 P0", "not a word", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    GcodeJob job;
    job.flavor = c.flavor;
    job.pen = c.pen;
    job.power = 100.0;
    std::string text = Format(layers, job);
    ASSERT_EQ(WalkProgram(text, FirmwareOf(c.flavor), c.pen, job.servoDown).faults.size(), 0u);
    size_t at = std::string::npos;
    for (int k = 0; k < c.nth; ++k) at = text.find(c.from, at == std::string::npos ? 0 : at + 1);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.from).size(), c.to);
    const Walk walk = WalkProgram(text, FirmwareOf(c.flavor), c.pen, job.servoDown);
    if (c.fault == nullptr) {
      // A dwell in the wrong unit: 0.2 ms on Marlin, 200 s on GRBL.
      ASSERT_FALSE(walk.servoDwells.empty());
      EXPECT_NE(walk.servoDwells[0], 0.2);
      continue;
    }
    const bool found =
        std::any_of(walk.faults.begin(), walk.faults.end(),
                    [&](const std::string& f) { return f.find(c.fault) != std::string::npos; });
    EXPECT_TRUE(found) << (walk.faults.empty() ? std::string("no fault") : walk.faults.front());
  }
}

// Values that the checks refuse because their written form would change what they mean
// or go beyond what the firmware reads, each with one line naming the option, as the
// command line's fault.
TEST(SkeinrowFlavor, ValuesWrittenWronglyAreRefused) {
  struct Case {
    GcodeFlavor flavor;
    PenKind pen;
    void (*set)(GcodeJob&);
    const char* reason;
  };
  const Case cases[] = {
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.penUpZ = 0.0004; },
       "--pen-up-z"},
      {GcodeFlavor::kGrbl, PenKind::kZAxis, [](GcodeJob& j) { j.penUpZ = -0.0002; }, "--pen-up-z"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.feed = 1e-9; }, "--feed"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.feed = 0.0; }, "--feed"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.feed = 1e308; }, "--feed"},
      {GcodeFlavor::kGrbl, PenKind::kZAxis, [](GcodeJob& j) { j.feed = 123456.0; }, "--feed"},
      {GcodeFlavor::kMarlin, PenKind::kZAxis, [](GcodeJob& j) { j.penUpZ = 20000.001; },
       "--pen-up-z"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.feed = std::nan(""); },
       "--feed"},
      {GcodeFlavor::kLinuxcnc, PenKind::kServo,
       [](GcodeJob& j) { j.servoDown = 0.0004, j.servoUp = 0.0001; },
       "--servo-down and --servo-up"},
      {GcodeFlavor::kMarlin, PenKind::kServo, [](GcodeJob& j) { j.servoUp = 200.0; }, "0 to 180"},
      {GcodeFlavor::kGrbl, PenKind::kServo, [](GcodeJob& j) { j.servoDown = -5.0; },
       "--servo-down"},
      {GcodeFlavor::kLinuxcnc, PenKind::kLaser, [](GcodeJob& j) { j.power = 1e308; }, "--power"},
      {GcodeFlavor::kLinuxcnc, PenKind::kLaser, [](GcodeJob& j) { j.power = 0.0004; }, "--power"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis,
       [](GcodeJob& j) { j.penDownCommand = std::string(300, 'M'); }, "--pen-down"},
      {GcodeFlavor::kGrbl, PenKind::kZAxis,
       [](GcodeJob& j) { j.startCode = "G21\n" + std::string(80, 'G'); }, "--start-code"},
      {GcodeFlavor::kMarlin, PenKind::kZAxis, [](GcodeJob& j) { j.endCode = "M400\tM84"; },
       "--end-code"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis,
       [](GcodeJob& j) { j.penDownCommand = j.penUpCommand = "M8"; }, "same line"},
      {GcodeFlavor::kLinuxcnc, PenKind::kZAxis, [](GcodeJob& j) { j.penDownCommand = "G0 Z2"; },
       "same line"},
      {GcodeFlavor::kGrbl, PenKind::kZAxis, [](GcodeJob& j) { j.parkAt.x = 1e6; }, "--park"},
  };
  for (const Case& c : cases) {
    GcodeJob job;
    job.flavor = c.flavor;
    job.pen = c.pen;
    job.power = 10.0;
    ASSERT_TRUE(skeinrow::CheckGcodeJob(job).ok);
    c.set(job);
    const skeinrow::Status status = skeinrow::CheckGcodeJob(job);
    EXPECT_FALSE(status.ok) << c.reason;
    EXPECT_EQ(status.fault, skeinrow::Fault::kCommandLine) << c.reason;
    EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos);
    EXPECT_LT(status.message.size(), 200u) << status.message;
    std::string text = "untouched";
    MachineTally tally;
    EXPECT_FALSE(skeinrow::FormatGcodeFor(TwoLayers(), job, text, tally).ok);
    EXPECT_EQ(text, "untouched");
  }
  // The smallest values that keep their meaning pass.
  GcodeJob job;
  job.penUpZ = 0.001;
  job.feed = 0.001;
  EXPECT_TRUE(skeinrow::CheckGcodeJob(job).ok);
}

// A drawing beyond what the firmware reads fails with one line; within it, no line
// goes over the buffer, however long the numbers.
TEST(SkeinrowFlavor, CoordinatesWithinTheFirmware) {
  for (const GcodeFlavor flavor : kFlavors) {
    const skeinrow::FlavorRules& rules = skeinrow::RulesOf(flavor);
    GcodeJob job;
    job.flavor = flavor;
    std::vector<MachineLayer> layers(1);
    const double far = flavor == GcodeFlavor::kLinuxcnc ? 1e200 : 20000.3;
    layers[0].paths = {{{1.0, 1.0}, {far, 2.0}}};
    std::string text;
    MachineTally tally;
    const skeinrow::Status status = skeinrow::FormatGcodeFor(layers, job, text, tally);
    EXPECT_FALSE(status.ok) << rules.name;
    EXPECT_NE(status.message.find("--width"), std::string::npos) << status.message;
    EXPECT_LT(status.message.size(), 250u) << status.message;
    // Paths that aren't numbers at all.
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
      layers[0].paths = {{{1.0, 1.0}, {2.0, bad}}};
      text = "untouched";
      EXPECT_FALSE(skeinrow::FormatGcodeFor(layers, job, text, tally).ok) << bad;
      EXPECT_EQ(text, "untouched");
    }
    // The longest numbers it takes.
    const double edge = flavor == GcodeFlavor::kLinuxcnc ? -999999999.999 : -16383.999;
    layers[0].paths = {{{edge, edge}, {edge * 0.5, -edge}}};
    ASSERT_TRUE(skeinrow::FormatGcodeFor(layers, job, text, tally).ok) << rules.name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), static_cast<size_t>(rules.longestLine)) << line;
    }
  }
}

// Dwells read in the flavour's unit, comments left out.
TEST(SkeinrowFlavor, DwellsCountedInTheFirmwaresUnit) {
  struct Case {
    GcodeFlavor flavor;
    const char* text;
    int dwells;
    double seconds;
  };
  const Case cases[] = {
      {GcodeFlavor::kMarlin, "G4 P200\n", 1, 0.2},
      {GcodeFlavor::kMarlin, "G4 S2 ; two seconds\nG4 P1500\n", 2, 3.5},
      {GcodeFlavor::kMarlin, "G4 P500 S1\n", 1, 1.0},
      {GcodeFlavor::kGrbl, "G4 P0.2\n(G4 P9)\n", 1, 0.2},
      {GcodeFlavor::kLinuxcnc, "g04 p1.5\nG1 X4 P3\n", 1, 1.5},
  };
  for (const Case& c : cases) {
    MachineTally tally;
    skeinrow::CountDwellsFor(c.text, c.flavor, tally);
    EXPECT_EQ(tally.dwells, c.dwells) << c.text;
    EXPECT_NEAR(tally.dwellSeconds, c.seconds, 1e-12) << c.text;
  }
}

// The end position and the user's code: stay leaves the tool at the last stroke's end
// with the pen up; the start code comes before the units, the end code after the end
// position and before the program's end; the travel counts the park and home moves.
TEST(SkeinrowFlavor, StartEndParkAndStay) {
  const std::vector<MachineLayer> layers = TwoLayers();
  GcodeJob job;
  job.flavor = GcodeFlavor::kGrbl;
  job.startCode = "G17";
  job.endCode = "M5\nG4 P2";
  job.end = skeinrow::EndPosition::kStay;
  job.parkBeforePenChange = false;
  MachineTally tally;
  const std::string text = Format(layers, job, &tally);
  EXPECT_LT(text.find("G17\n"), text.find("G21\n"));
  const size_t endCode = text.rfind("M5\nG4 P2\nM2\n");
  EXPECT_EQ(endCode + std::string("M5\nG4 P2\nM2\n").size(), text.size());
  const Walk walk = WalkProgram(text, kGrbl, PenKind::kZAxis, 0.0);
  EXPECT_TRUE(walk.faults.empty()) << walk.faults.front();
  ASSERT_FALSE(walk.runs.empty());
  EXPECT_LT(Gap(walk.end, walk.runs.back().back()), 1e-9);
  EXPECT_TRUE(walk.endedUp);
  EXPECT_EQ(tally.dwells, 1);
  EXPECT_DOUBLE_EQ(tally.dwellSeconds, 2.0);
  // Going home adds its move to the travel.
  GcodeJob home = job;
  home.end = skeinrow::EndPosition::kHome;
  MachineTally homeTally;
  Format(layers, home, &homeTally);
  const P last = walk.runs.back().back();
  EXPECT_NEAR(homeTally.travel, tally.travel + std::hypot(last.x, last.y), 1e-9);
}

// --flavor's names, and nothing else.
TEST(SkeinrowFlavor, FlavorNames) {
  for (const GcodeFlavor flavor : kFlavors) {
    GcodeFlavor read = GcodeFlavor::kGrbl;
    const GcodeFlavor other =
        flavor == GcodeFlavor::kGrbl ? GcodeFlavor::kMarlin : GcodeFlavor::kGrbl;
    read = other;
    EXPECT_TRUE(skeinrow::FlavorNamed(skeinrow::RulesOf(flavor).name, read));
    EXPECT_EQ(read, flavor);
  }
  GcodeFlavor read = GcodeFlavor::kMarlin;
  for (const char* name : {"GRBL", "reprap", "", "linuxcnc "}) {
    EXPECT_FALSE(skeinrow::FlavorNamed(name, read)) << name;
  }
  EXPECT_EQ(read, GcodeFlavor::kMarlin);
}

}  // namespace
}  // namespace clitest
