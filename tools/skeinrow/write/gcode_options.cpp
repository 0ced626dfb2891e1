/*
 * Turns the command line's G-code options into rows that write straight into the fields of a
 * GcodeJob. The three name tables give the spellings the choice rows accept. The three readers
 * check the free-text options before storing them. IsGcodeLine is the one rule for every user
 * line: ReadPenCommand applies it to a single line, and ReadCode applies it to each line between
 * newlines. AddGcodeOptions must be called with a job that outlives the rows, since each row keeps
 * a reference to its field.
 */
#include "tools/skeinrow/write/gcode_options.h"

#include <algorithm>
#include <string>

namespace skeinrow {
namespace {

// Each table pairs a spelling accepted on the command line with its enum value as an int, and
// ChoiceRow receives it together with the field that the choice is written into.
constexpr ChoiceName kPenNames[] = {{"pen", static_cast<int>(PenKind::kZAxis)},
                                    {"laser", static_cast<int>(PenKind::kLaser)},
                                    {"servo", static_cast<int>(PenKind::kServo)}};
constexpr ChoiceName kFlavorNames[] = {{"grbl", static_cast<int>(GcodeFlavor::kGrbl)},
                                       {"marlin", static_cast<int>(GcodeFlavor::kMarlin)},
                                       {"linuxcnc", static_cast<int>(GcodeFlavor::kLinuxcnc)}};
constexpr ChoiceName kEndNames[] = {{"home", static_cast<int>(EndPosition::kHome)},
                                    {"stay", static_cast<int>(EndPosition::kStay)}};

// True for a command the G-code takes as a line of its own: printable ASCII only, so
// that it stays one line (no line break, no control character), no %, which marks
// where a program starts and ends, and comments that close on the line and do not nest.
bool IsGcodeLine(const std::string& line) {
  // An empty line starts out unfit, so an empty command or an empty line of code is refused.
  bool fits = !line.empty();
  bool inComment = false;
  for (const char c : line) {
    // Bytes above 0x7F fail here whether char is signed (below ' ') or unsigned (above '~').
    if (c < ' ' || c > '~' || c == '%') fits = false;
    if (c == '(' || c == ')') {
      // "G1 (a)" passes, because '(' comes outside a comment and ')' inside one; "G1 (a (b))"
      // fails at the second '(', and "G1 a)" fails at its ')'.
      fits = fits && inComment == (c == ')');  // opens outside a comment, closes inside one
      inComment = c == '(';
    }
  }
  // A comment still open at the end, as in "G1 (a", fails.
  return fits && !inComment;
}

// --pen-down and --pen-up: one line of G-code.
Status ReadPenCommand(const std::string& name, const std::string& value, std::string& command) {
  // command is written only when the value passes, so a refused value leaves the field as it was.
  if (IsGcodeLine(value)) {
    command = value;
    return Status{};
  }
  return UsageFailure(name +
                      " wants one line of G-code: printable ASCII without %, its comments closed "
                      "and not nested");
}

// --start-code and --end-code: lines of G-code separated by newlines, each as
// --pen-down takes it.
Status ReadCode(const std::string& name, const std::string& value, std::string& code) {
  // "G0\nM3" is read as "G0" (end 2, at becomes 3) and then "M3" (no newline found, so end is 5).
  // Empty segments fail, so a doubled or trailing newline, or an empty value, is refused.
  size_t at = 0;
  while (at <= value.size()) {
    const size_t end = std::min(value.find('\n', at), value.size());
    if (!IsGcodeLine(value.substr(at, end - at))) {
      return UsageFailure(name +
                          " wants lines of G-code separated by newlines, each printable ASCII "
                          "without %, its comments closed and not nested");
    }
    // Once end reaches value.size(), at passes it and the loop stops.
    at = end + 1;
  }
  // The value is kept whole, newlines included.
  code = value;
  return Status{};
}

// --park X,Y: two lengths on the machine, a bare number in millimetres.
Status ReadPark(const std::string& name, const std::string& value, quarnet::Point& park) {
  // The value is split at the first comma; the X text goes before it and the Y text after it.
  const size_t comma = value.find(',');
  double x = 0.0;
  double y = 0.0;
  if (comma == std::string::npos || !ParseMillimetres(value.substr(0, comma), x) ||
      !ParseMillimetres(value.substr(comma + 1), y)) {
    return UsageFailure(BadValue(name, value, "a position X,Y such as 0,0 or 10mm,200mm"));
  }
  // park changes only when both halves parse.
  park = quarnet::Point{x, y};
  return Status{};
}

}  // namespace

void AddGcodeOptions(GcodeJob& job, OptionRows& rows) {
  // This one reason is shared by the --power, --servo-down and --servo-up rows.
  const char* const kSWord = "a number, 0 or more (the S word)";
  // --feed is listed under the machines section, because its help text also covers the drawing and
  // travel rate that --stats times.
  rows.push_back(NumberRow("--feed", job.feed, kAboveZero,
                           "a number of millimetres per minute above 0",
                           {HelpSection::kMachines, 2, "MM_PER_MIN",
                            "G-code drawing speed, and the rate --stats times drawing and\n"
                            "travel at (default 1000)"}));
  rows.push_back(ChoiceRow("--flavor", kFlavorNames, job.flavor, "grbl, marlin or linuxcnc",
                           {HelpSection::kGcode, 1, "FIRMWARE",
                            "linuxcnc (default: comments in parentheses, G4 P in seconds,\n"
                            "M2), grbl (M4 for a laser, lines of 79 characters) or marlin\n"
                            "(servo by M280 P0 S, G4 P in milliseconds, comments after ;)"}));
  rows.push_back(ChoiceRow("--machine", kPenNames, job.pen, "pen, laser or servo",
                           {HelpSection::kGcode, 2, "KIND",
                            "pen (default): draws at Z0 and lifts to --pen-up-z; laser:\n"
                            "--power, turned off before every travel; servo: --servo-down\n"
                            "and --servo-up, each move followed by a 0.2 s dwell"}));
  rows.push_back(MillimetresRow(
      "--pen-up-z", job.penUpZ, kAboveZero, "a height above 0, in millimetres",
      {HelpSection::kGcode, 3, "LEN", "--machine pen: the height the pen lifts to (default 2)"}));
  rows.push_back(NumberRow(
      "--power", job.power, kZeroOrMore, kSWord,
      {HelpSection::kGcode, 4, "S", "--machine laser: the laser's power, the S word (required)"}));
  rows.push_back(NumberRow("--servo-down", job.servoDown, kZeroOrMore, kSWord,
                           {HelpSection::kGcode, 5, "S",
                            "--machine servo: the angle that puts the pen down (default 30)"}));
  rows.push_back(NumberRow(
      "--servo-up", job.servoUp, kZeroOrMore, kSWord,
      {HelpSection::kGcode, 6, "S", "--machine servo: the angle that lifts it (default 50)"}));
  rows.push_back(OwnRow("--pen-down", ReaderInto(job.penDownCommand, ReadPenCommand),
                        {HelpSection::kGcode, 7, "CMD",
                         "a G-code line of one's own that puts the pen down, and one"}));
  rows.push_back(OwnRow(
      "--pen-up", ReaderInto(job.penUpCommand, ReadPenCommand),
      {HelpSection::kGcode, 8, "CMD", "that lifts it (printable ASCII, no %, comments closed)"}));
  rows.push_back(OwnRow("--start-code", ReaderInto(job.startCode, ReadCode),
                        {HelpSection::kGcode, 9, "LINES",
                         "G-code lines of one's own (newlines between them) at the start,"}));
  rows.push_back(
      OwnRow("--end-code", ReaderInto(job.endCode, ReadCode),
             {HelpSection::kGcode, 10, "LINES", "and at the end, after the end position"}));
  rows.push_back(ChoiceRow("--end", kEndNames, job.end,
                           "home (back to where the program started) or stay",
                           {HelpSection::kGcode, 11, "home|stay",
                            "where the program ends, the pen up: back at 0 0 (default) or\n"
                            "where the last stroke ended"}));
  rows.push_back(OwnRow("--park", ReaderInto(job.parkAt, ReadPark),
                        {HelpSection::kGcode, 12, "X,Y",
                         "where the tool waits, pen up, for each pen change (default 0,0)"}));
}

}  // namespace skeinrow
