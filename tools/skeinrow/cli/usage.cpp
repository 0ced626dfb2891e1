// The text of --help, made from the option rows.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/skeinrow/cli/option_rows.h"
#include "tools/skeinrow/cli/options.h"

namespace skeinrow {
namespace {

// The column where an option's help text begins; an option's names and value that
// reach it are followed by two spaces instead.
constexpr size_t kHelpColumn = 25;

constexpr const char* kUsageHead =
    "Usage: skeinrow [options] INPUT.png\n"
    "Traces a zig-zag fill path over the covered pixels of a PNG image with Quarnet's\n"
    "fill, built in (the path the Lua module traces; no Lua is needed), and writes it as\n"
    "SVG or JSON, or for a machine as G-code, HPGL or Tajima DST.\n"
    "\n";

constexpr const char* kUsageTail =
    "\n"
    "Exit status: 0 on success (also when nothing is covered: the path is then empty),\n"
    "1 when the input, memory or the output fails, 2 for a bad command line.\n";

// Each section of --help and what comes before its options.
struct HelpHeading {
  HelpSection section;
  const char* heading;
};

constexpr HelpHeading kHelpHeadings[] = {
    {HelpSection::kInput,
     "Input:\n"
     "  INPUT.png              the image; - reads standard input\n"},
    {HelpSection::kPath, "Path:\n"},
    {HelpSection::kPlotting, "Plotting:\n"},
    {HelpSection::kLayers,
     "Layers (each traced per shape, one pen a layer, in the order drawn):\n"},
    {HelpSection::kMachines,
     "Machines (millimetres, x to the right, y up; the image's size comes from --dpi,\n"
     "--width or --height, else from the resolution the PNG stores):\n"},
    {HelpSection::kGcode, "G-code:\n"},
    {HelpSection::kEmbroidery, "Embroidery (DST):\n"},
    {HelpSection::kOutput,
     "Lengths: a number and its unit, px, mm, cm, m or in, in any case (80mm, 8CM, 0.08m,\n"
     "3.2in). A bare number is millimetres for every length on the machine (--width,\n"
     "--height, --pen-up-z, --park and the DST lengths), and pixels for the lengths on\n"
     "the image (--spacing, --stroke-width).\n"
     "Output:\n"},
};

// The option as --help lists it: a one-dash second name first ("-o, --output FILE"),
// then its help text, its lines after the first indented to the help column.
std::string HelpLines(const OptionRow& row) {
  std::string names = "  ";
  if (row.alias != nullptr && row.alias[1] != '-') names += std::string(row.alias) + ", ";
  names += row.name;
  if (row.help.valueName != nullptr) names += std::string(" ") + row.help.valueName;
  names += names.size() < kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : "  ";
  std::string lines = names;
  for (const char c : std::string(row.help.text)) {
    lines += c;
    if (c == '\n') lines += std::string(kHelpColumn, ' ');
  }
  return lines + "\n";
}

}  // namespace

std::string UsageText() {
  Options options;
  const OptionRows rows = OptionRowsOf(options);
  std::vector<const OptionRow*> listed;
  for (const OptionRow& row : rows) listed.push_back(&row);
  std::stable_sort(listed.begin(), listed.end(), [](const OptionRow* a, const OptionRow* b) {
    return a->help.section != b->help.section ? a->help.section < b->help.section
                                              : a->help.rank < b->help.rank;
  });
  std::string text = kUsageHead;
  for (const HelpHeading& heading : kHelpHeadings) {
    text += heading.heading;
    for (const OptionRow* row : listed) {
      if (row->help.section == heading.section) text += HelpLines(*row);
    }
  }
  return text + kUsageTail;
}

}  // namespace skeinrow
