/*
 * Support for the command-line tests: scratch directories, whole-file reads and writes, PNG files
 * written through libpng from a PngLayout, and a minimal JSON reader. RunProgram runs a program in
 * a child with its streams redirected to files and an optional file size limit, then returns its
 * exit status, peak memory and output. BusyCores keeps cores loaded with spinning children for as
 * long as it lives. The remaining helpers call the fill through a Lua host state and turn images
 * into rows of '#' and '.' text and back.
 */
#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// RunProgram copies the inherited environment from here.
extern char** environ;

namespace clitest {
namespace {

// 0.3 s, waited once after the spinners are forked.
constexpr useconds_t kSpinUpMicroseconds = 300000;

// libpng reports errors by jumping back into this frame, which owns only C handles.
bool WritePngFile(const char* path, const PngLayout& layout, const png_color* palette,
                  png_bytep* rows) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null png leaves info null too, so this one check covers both creation failures.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return false;
  }
  // On an error the handles are destroyed, the file closed and false returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) {
    // The palette holds RGB triples, so its entry count is a third of the byte count.
    png_set_PLTE(png, info, palette, static_cast<int>(layout.palette.size() / 3));
  }
  // One alpha byte per palette entry, from the first entry on.
  if (!layout.paletteAlpha.empty()) {
    png_set_tRNS(png, info, layout.paletteAlpha.data(),
                 static_cast<int>(layout.paletteAlpha.size()), nullptr);
  }
  // A single transparent colour key; the fields the colour type does not use stay zero.
  if (layout.hasTransparentColour) {
    png_color_16 colour;
    std::memset(&colour, 0, sizeof colour);
    colour.gray = layout.transparentGrey;
    colour.red = layout.transparentRgb[0];
    colour.green = layout.transparentRgb[1];
    colour.blue = layout.transparentRgb[2];
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The close result counts too, since buffered bytes may fail to reach the file only then.
  return std::fclose(file) == 0;
}

// Recursive descent over the text; ok only ever goes from true to false, so one failure spoils the
// whole parse.
struct JsonReader {
  // A reference: the text must outlive the reader.
  const std::string& text;
  size_t at = 0;
  bool ok = true;

  void SkipSpace() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
  }
  bool Take(char c) {
    SkipSpace();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Called after the opening quote; reads up to the next quote with no escape handling, and sets
  // ok false when no closing quote follows.
  std::string ReadString() {
    std::string value;
    while (at < text.size() && text[at] != '"') value += text[at++];
    ok = ok && at < text.size();
    ++at;
    return value;
  }
  Json ReadValue() {
    Json value;
    SkipSpace();
    if (Take('{')) {
      value.kind = Json::kObject;
      if (Take('}')) return value;
      // A repeated key keeps the value read last.
      do {
        ok = ok && Take('"');
        const std::string key = ReadString();
        ok = ok && Take(':');
        value.fields[key] = ReadValue();
      } while (ok && Take(','));
      ok = ok && Take('}');
    } else if (Take('[')) {
      value.kind = Json::kArray;
      if (Take(']')) return value;
      do {
        value.items.push_back(ReadValue());
      } while (ok && Take(','));
      ok = ok && Take(']');
    } else if (Take('"')) {
      value.kind = Json::kString;
      value.text = ReadString();
    } else if (text.compare(at, 4, "null") == 0) {
      at += 4;
    } else {
      // Anything else must start a number that strtod can read; if strtod consumes nothing, ok is
      // cleared.
      const char* start = text.c_str() + at;
      char* end = nullptr;
      value.kind = Json::kNumber;
      value.number = std::strtod(start, &end);
      ok = ok && end != start;
      at += static_cast<size_t>(end - start);
    }
    return value;
  }
};

}  // namespace

// mkdtemp fills in the XXXXXX in place; on failure the test is marked failed but path_ still takes
// the pattern.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/skeinrow_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

// Errors are ignored so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Binary mode, so bytes come back unchanged.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so results do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

void WritePng(const std::string& path, const PngLayout& layout) {
  std::vector<png_bytep> rows;
  // libpng takes non-const row pointers; they point into layout, which must outlive the write.
  for (const auto& row : layout.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  std::vector<png_color> palette;
  // Bytes are grouped into RGB triples; an incomplete trailing triple is dropped, and an empty
  // palette passes null so no PLTE is written.
  for (size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
    palette.push_back(png_color{layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
  }
  ASSERT_TRUE(
      WritePngFile(path.c_str(), layout, palette.empty() ? nullptr : palette.data(), rows.data()))
      << path;
}

// rgba must hold width * height * 4 bytes; row r starts at byte r * width * 4, so with width 3 row
// 1 starts at byte 12.
PngLayout RgbaPng(int width, int height, const std::vector<unsigned char>& rgba) {
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.colorType = PNG_COLOR_TYPE_RGBA;
  for (int r = 0; r < height; ++r) {
    const auto start = rgba.begin() + static_cast<std::ptrdiff_t>(r) * width * 4;
    layout.rows.emplace_back(start, start + width * 4);
  }
  return layout;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& stdinPath,
                   long fileSizeLimit) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited = *entry;
    // The name keeps its '=', so the prefix test below matches "PATH=..." but not "PATHX=...".
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    // An extra entry of the same name replaces the inherited one, for example "HOME=/x" drops the
    // inherited HOME.
    for (const std::string& extra : environment) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) env.push_back(inherited);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // argv[0] is the program path itself.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The output files live in a scratch directory removed when RunProgram returns, after both have
  // been read.
  TempDir scratch;
  const std::string outPath = scratch.File("out");
  const std::string errPath = scratch.File("err");
  // Without a stdin file the child reads /dev/null.
  const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Outcome run;
  if (in < 0 || out < 0 || err < 0) {
    ADD_FAILURE() << "cannot set up the streams of " << program;
    return run;
  }
  // Everything the child needs is made before fork: it only redirects and execs.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; _exit leaves the parent's copied state untouched.
    _exit(127);
  }
  // The parent's copies are closed so only the child holds the files open.
  close(in);
  close(out);
  close(err);
  int status = 0;
  rusage usage;
  std::memset(&usage, 0, sizeof usage);
  // wait4 also fills usage, whose ru_maxrss gives the peak resident size.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    ADD_FAILURE() << "cannot run " << program;
    return run;
  }
  // A child ended by a signal reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.maxRssKb = usage.ru_maxrss;
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

// A failed fork is skipped, so fewer than count spinners may run.
BusyCores::BusyCores(int count) {
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The spinner is killed if the test process dies first.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // volatile keeps the busy loop from being optimised away.
      volatile unsigned spins = 0;
      for (;;) spins = spins + 1;
    }
    if (pid > 0) spinners_.push_back(pid);
  }
  // Long enough for the spinners to show as busy in the kernel's counts.
  if (count > 0) usleep(kSpinUpMicroseconds);
}

BusyCores::~BusyCores() {
  // All are killed first, then reaped, so no zombies remain.
  for (const int pid : spinners_) kill(pid, SIGKILL);
  for (const int pid : spinners_) waitpid(pid, nullptr, 0);
}

Json ParseJson(const std::string& text) {
  JsonReader reader{text};
  Json value = reader.ReadValue();
  reader.SkipSpace();
  // The whole text must be one value followed only by whitespace.
  EXPECT_TRUE(reader.ok && reader.at == text.size()) << "bad JSON: " << text;
  return value;
}

quarnet_test::Answer CallModule(const std::vector<unsigned char>& pixels, int width, int height,
                                int spacing, double angle, int threshold, int jitterX, int jitterY,
                                int seed) {
  std::string error;
  // Each call opens its own host state and closes it before returning.
  lua_State* L = quarnet_test::OpenHostState(&error);
  if (L == nullptr) {
    ADD_FAILURE() << error;
    return quarnet_test::Answer();
  }
  const quarnet_test::Answer answer =
      quarnet_test::CallFill(L, pixels.data(),
                             {double(width), double(height), double(spacing), angle,
                              double(threshold), double(jitterX), double(jitterY), double(seed)});
  EXPECT_EQ(answer.status, 0) << answer.error;
  lua_close(L);
  return answer;
}

std::vector<const Json*> JsonPaths(const Json& json) {
  std::vector<const Json*> paths;
  // A layered document yields every path of every layer in order; otherwise the single "points"
  // value is the one path.
  if (json.fields.count("layers") > 0) {
    for (const Json& layer : json.fields.at("layers").items) {
      for (const Json& path : layer.fields.at("paths").items) paths.push_back(&path);
    }
  } else {
    paths.push_back(&json.fields.at("points"));
  }
  // The pointers point into json and stay valid only while it lives.
  return paths;
}

skeinrow::RgbaImage ReadPngImage(const std::string& path) {
  const std::string bytes = ReadText(path);
  skeinrow::RgbaImage image;
  const skeinrow::Status decoded =
      skeinrow::DecodePng(std::vector<unsigned char>(bytes.begin(), bytes.end()), image);
  if (!decoded.ok) {
    ADD_FAILURE() << path << ": " << decoded.message;
    // A decode failure fails the test and returns an empty image.
    return skeinrow::RgbaImage();
  }
  return image;
}

// rows must be non-empty and of equal length; the width comes from the first.
skeinrow::RgbaImage TextImage(const std::vector<std::string>& rows) {
  skeinrow::RgbaImage image;
  image.height = static_cast<int32_t>(rows.size());
  image.width = static_cast<int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row)
      image.pixels.insert(image.pixels.end(),
                          {9, 9, 9, static_cast<unsigned char>(c == '#' ? 200 : 0)});
  }
  return image;
}

std::vector<std::string> TextOf(const skeinrow::RgbaImage& image) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < image.height; ++y) {
    rows.emplace_back();
    for (int32_t x = 0; x < image.width; ++x) {
      rows.back() +=
          image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3] > 0 ? '#' : '.';
    }
  }
  return rows;
}

}  // namespace clitest
