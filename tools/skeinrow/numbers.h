// Numbers as text, one form for each kind of output whose readers need a different
// one. Every writer and message of the command takes its numbers from here.
#ifndef QUARNET_TOOLS_SKEINROW_NUMBERS_H
#define QUARNET_TOOLS_SKEINROW_NUMBERS_H

#include <string>

namespace skeinrow {

// SVG and JSON documents: text that reads back as the same double, because a program
// reading the file should get the very vertices that were traced. A whole number in
// plain digits ("200", "-1000000", "1000000000000000000000"), any other number in its
// shortest form ("-0.5", "1e-07"); "null" for a NaN or an infinity, which JSON cannot
// spell.
std::string DocumentNumber(double value);

// G-code's words and comments, and the machine settings that --stats repeats as the
// file gives them: at most three decimals and never an exponent, which G-code has no way
// to write (a thousandth of a millimetre is finer than a machine moves); trailing zeros
// dropped, and "-0" written "0": "12.5", "-0.125", "0". (HPGL and DST hold whole
// machine units, written as integers where they are made.)
std::string GcodeNumber(double value);

// The lengths and times of the --stats lines: one decimal, however long the whole
// part ("0.0", "1234.5"), for a person reading a summary, not for a program.
std::string StatsNumber(double value);

// A size in pixels held as a double, in a message: no decimals ("%.0f", "4294967296"),
// because such a size is a whole number too large for an int.
std::string SizeNumber(double value);

// A number the user gave, echoed in a message: six significant digits ("%g": "300",
// "1e-308"), which names the value typed without the digits of its binary form.
std::string GivenNumber(double value);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_NUMBERS_H
