/*
 * Builds the command line rows for the embroidery settings. Each row is bound to one field of
 * StitchSettings and carries its value description, its help text and its place in the embroidery
 * help section.
 */
#include "tools/skeinrow/write/stitch_options.h"

namespace skeinrow {
namespace {

constexpr double kShortestStitchMm = 0.2;  // two of the format's 0.1 mm steps
constexpr NumberRange kStitchRange{kShortestStitchMm, true, kLongestStitchMm};
// ChoiceRow maps the words "on" and "off" to these values for both on/off settings.
constexpr ChoiceName kOnOffNames[] = {{"on", 1}, {"off", 0}};

}  // namespace

void AddStitchOptions(StitchSettings& settings, OptionRows& rows) {
  // These rows check only fixed ranges. CheckStitchSettings later raises the lower bound of
  // --stitch-length to follow --least-stitch, limits --least-stitch to 1 mm and --lock-stitch to
  // 0.85 mm, and asks for 0.5 mm or more of --fill-underlay-spacing when the underlay is on.
  rows.push_back(MillimetresRow(
      "--stitch-length", settings.stitchLength, kStitchRange, "a length from 0.2mm to 12.1mm",
      {HelpSection::kEmbroidery, 1, "LEN", "the longest stitch, 0.2 to 12.1 (default 3)"}));
  rows.push_back(MillimetresRow(
      "--least-stitch", settings.leastStitch, kZeroOrMore, "a length, 0 or more, such as 0.3 (mm)",
      {HelpSection::kEmbroidery, 2, "LEN",
       "shorter stitches are merged into their neighbours (default 0.3)"}));
  rows.push_back(ChoiceRow("--lock-stitches", kOnOffNames, settings.lockStitches, "on or off",
                           {HelpSection::kEmbroidery, 3, "on|off",
                            "tie-in and tie-off stitches at each run's ends (default on)"}));
  rows.push_back(MillimetresRow(
      "--lock-stitch", settings.lockStitch, kAboveZero, "a length above 0, such as 0.8 (mm)",
      {HelpSection::kEmbroidery, 4, "LEN", "their length, up to 0.85 (default 0.8)"}));
  rows.push_back(MillimetresRow("--trim-length", settings.trimLength, kAboveZero,
                                "a length above 0, such as 5 (mm)",
                                {HelpSection::kEmbroidery, 5, "LEN",
                                 "moves longer than this cut the thread first (default 5)"}));
  // A flag takes no value, so its help entry names no argument (nullptr).
  rows.push_back(FlagRow("--fill-underlay", settings.fillUnderlay,
                         {HelpSection::kEmbroidery, 6, nullptr,
                          "a sparse pass across each fill's rows, sewn under them"}));
  rows.push_back(
      MillimetresRow("--fill-underlay-spacing", settings.fillUnderlaySpacing, kAboveZero,
                     "a length above 0, such as 2 (mm)",
                     {HelpSection::kEmbroidery, 7, "LEN", "its rows' spacing (default 2)"}));
  rows.push_back(ChoiceRow("--stagger", kOnOffNames, settings.stagger, "on or off",
                           {HelpSection::kEmbroidery, 8, "on|off",
                            "each row's needle points shifted from the last (default on)"}));
}

}  // namespace skeinrow
