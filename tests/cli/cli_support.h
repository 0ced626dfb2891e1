// Helpers for the skeinrow command tests: temporary folders, PNG fixtures written
// with libpng, running the command, a small JSON reader and a direct module call through the shared
// test host.
#ifndef QUARNET_TESTS_CLI_CLI_SUPPORT_H
#define QUARNET_TESTS_CLI_CLI_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/lua_host.h"
#include "tools/skeinrow/read/png.h"

namespace clitest {

// A folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::vector<std::string> ListDir(const std::string& path);

// One PNG as libpng writes it: raw rows at the given colour type and bit depth.
struct PngLayout {
  int width = 0;
  int height = 0;
  int colorType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::vector<unsigned char>> rows;  // packed as the file stores them
  std::vector<unsigned char> palette;            // r, g, b per entry
  std::vector<unsigned char> paletteAlpha;       // tRNS for palette images
  bool hasTransparentColour = false;             // tRNS for grey and RGB images
  uint16_t transparentGrey = 0;
  uint16_t transparentRgb[3] = {0, 0, 0};
};

// Writes the PNG; fails the current test when libpng refuses.
void WritePng(const std::string& path, const PngLayout& layout);

// 8-bit RGBA pixels, width * height * 4 bytes, as an RGBA PNG.
PngLayout RgbaPng(int width, int height, const std::vector<unsigned char>& rgba);

struct Outcome {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
  long maxRssKb = 0;  // the largest resident set the program had, in KiB
};

// Runs a program with arguments; `environment` entries NAME=VALUE are added to (or
// replace) the inherited ones; stdinPath empty means /dev/null. A positive
// fileSizeLimit caps the size of every file the program writes (RLIMIT_FSIZE),
// so that its writes fail with EFBIG past it.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {},
                   const std::string& stdinPath = "", long fileSizeLimit = 0);

// Processes that each keep a core busy at normal priority, from construction until the
// object goes (or the test process ends).
class BusyCores {
 public:
  explicit BusyCores(int count);
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<int> spinners_;  // their process ids
};

// A parsed JSON value: enough of JSON for the command's output.
struct Json {
  enum Kind { kNull, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
};

// Parses a whole JSON document; fails the current test on bad syntax.
Json ParseJson(const std::string& text);

// Every path of the command's JSON answer, in drawing order: the layers' paths, or the
// single path of a plain trace. Each is a list of [x, y] pairs.
std::vector<const Json*> JsonPaths(const Json& json);

// What Skeinrow answers to a Lua 5.1 state of the shared test host that calls it
// directly, with the pixels as a light userdata and the given numbers.
quarnet_test::Answer CallModule(const std::vector<unsigned char>& pixels, int width, int height,
                                int spacing, double angle, int threshold, int jitterX, int jitterY,
                                int seed);

// A PNG file decoded by the command's own reader; fails the current test (and answers
// an empty image) when it can't be read.
skeinrow::RgbaImage ReadPngImage(const std::string& path);

// An image from rows of text: '#' covered (coverage 200), '.' not.
skeinrow::RgbaImage TextImage(const std::vector<std::string>& rows);

// Rows of text from an image's coverage: '#' above 0.
std::vector<std::string> TextOf(const skeinrow::RgbaImage& image);

}  // namespace clitest

#endif  // QUARNET_TESTS_CLI_CLI_SUPPORT_H
