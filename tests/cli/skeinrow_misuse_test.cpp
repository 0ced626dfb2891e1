// The skeinrow command under careless and hostile use: output names that are not
// plain files, outputs it must not destroy, and runs as an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/write/svg_json.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;
constexpr uid_t kNobody = 65534;
const char kSetpriv[] = "/usr/bin/setpriv";

// A small picture whose path is a few vertices: a black band on a transparent
// background, which the command reads by its alpha channel.
std::string WritePicture(const TempDir& dir) {
  const std::string input = dir.File("picture.png");
  std::vector<unsigned char> rgba;
  for (int i = 0; i < 6 * 5; ++i) {
    rgba.insert(rgba.end(), {0, 0, 0, static_cast<unsigned char>(i % 6 > 0 ? 255 : 0)});
  }
  WritePng(input, RgbaPng(6, 5, rgba));
  return input;
}

// What the command writes to standard output for the picture: the text every
// other target must receive.
std::string ExpectedText(const std::string& input) {
  const Outcome run = RunProgram(kProgram, {input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(run.out.size(), 100u);
  return run.out;
}

struct stat Stat(const std::string& path) {
  struct stat info;
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Reads what a FIFO or a socket was sent. The reading end is open before the
// command runs and never waits: the command's text fits in the kernel's buffer, and a
// command that replaced the node instead of writing through it leaves it empty.
std::string ReadWaiting(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  if (fd >= 0) close(fd);
  return text;
}

int OpenFifoReader(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

int ListenOn(const std::string& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  return listener;
}

// What the one connection waiting on the listener sent.
std::string AcceptAndRead(int listener) {
  const int fd = accept(listener, nullptr, nullptr);
  close(listener);
  return ReadWaiting(fd);
}

// FIFOs, device nodes and sockets are written through, never replaced.
TEST(SkeinrowOutputTarget, NodesAreWrittenThrough) {
  TempDir dir;
  const std::string input = WritePicture(dir);
  const std::string expected = ExpectedText(input);

  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoReader = OpenFifoReader(fifo);
  const Outcome toFifo = RunProgram(kProgram, {input, "-o", fifo});
  EXPECT_EQ(ReadWaiting(fifoReader), expected);
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));

  const std::string sock = dir.File("sock");
  const int listener = ListenOn(sock);
  const Outcome toSocket = RunProgram(kProgram, {input, "-o", sock});
  EXPECT_EQ(AcceptAndRead(listener), expected);
  EXPECT_EQ(toSocket.status, 0) << toSocket.err;
  EXPECT_TRUE(S_ISSOCK(Stat(sock).st_mode));

  // A socket whose path is too long for a socket address: bound under a short name,
  // then moved into a folder with a long one.
  const std::string deep = dir.File(std::string(150, 'd'));
  std::filesystem::create_directory(deep);
  const int deepListener = ListenOn(dir.File("s"));
  std::filesystem::rename(dir.File("s"), deep + "/sock");
  const Outcome toDeepSocket = RunProgram(kProgram, {input, "-o", deep + "/sock"});
  EXPECT_EQ(AcceptAndRead(deepListener), expected);
  EXPECT_EQ(toDeepSocket.status, 0) << toDeepSocket.err;
  std::filesystem::remove_all(deep);

  if (geteuid() != 0) GTEST_SKIP() << "device nodes need root to be made";
  // Copies of /dev/null and /dev/full: the null device swallows the text, the full
  // one refuses it. Both stay the device they were.
  struct Device {
    const char* name;
    unsigned minor;
    int status;
    const char* says;
  };
  for (const Device& device : {Device{"null", 3, 0, ""}, Device{"full", 7, 1, "No space left"}}) {
    SCOPED_TRACE(device.name);
    const std::string node = dir.File(device.name);
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, device.minor)), 0);
    const Outcome run = RunProgram(kProgram, {input, "-o", node});
    EXPECT_EQ(run.status, device.status) << run.err;
    EXPECT_NE(run.err.find(device.says), std::string::npos) << run.err;
    const struct stat info = Stat(node);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, device.minor));
  }
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"fifo", "full", "null", "picture.png", "sock"}));
}

// A symbolic link is followed: the file it names is replaced whole, the link stays;
// a dangling link makes the file it names. A replaced file keeps its permission
// bits, and as root its owner.
TEST(SkeinrowOutputTarget, LinksAreFollowedAndModesKept) {
  TempDir dir;
  const std::string input = WritePicture(dir);
  const std::string expected = ExpectedText(input);
  std::filesystem::create_directories(dir.File("out/real"));

  WriteText(dir.File("out/real/path.svg"), "old");
  std::filesystem::create_symlink("real/path.svg", dir.File("out/link.svg"));
  std::filesystem::create_symlink("link.svg", dir.File("out/link-to-link.svg"));
  std::filesystem::create_symlink(dir.File("out/real/new.svg"), dir.File("out/dangling.svg"));
  for (const char* name : {"link.svg", "link-to-link.svg"}) {
    SCOPED_TRACE(name);
    WriteText(dir.File("out/real/path.svg"), "old");
    const Outcome run = RunProgram(kProgram, {input, "-o", dir.File(std::string("out/") + name)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir.File("out/real/path.svg")), expected);
  }
  const Outcome dangling = RunProgram(kProgram, {input, "-o", dir.File("out/dangling.svg")});
  EXPECT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_EQ(ReadText(dir.File("out/real/new.svg")), expected);
  for (const char* link : {"link.svg", "link-to-link.svg", "dangling.svg"}) {
    EXPECT_TRUE(S_ISLNK(Stat(dir.File(std::string("out/") + link)).st_mode)) << link;
  }
  EXPECT_EQ(ListDir(dir.File("out")),
            (std::vector<std::string>{"dangling.svg", "link-to-link.svg", "link.svg", "real"}));
  EXPECT_EQ(ListDir(dir.File("out/real")), (std::vector<std::string>{"new.svg", "path.svg"}));

  // A loop of links is reported, not followed for ever.
  std::filesystem::create_symlink("loop-b", dir.File("out/loop-a"));
  std::filesystem::create_symlink("loop-a", dir.File("out/loop-b"));
  const Outcome loop = RunProgram(kProgram, {input, "-o", dir.File("out/loop-a")});
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("symbolic links"), std::string::npos) << loop.err;

  // Permission bits: a read-only file, one for its owner only, an executable one.
  const bool root = geteuid() == 0;
  for (mode_t mode : {0444, 0600, 0751}) {
    SCOPED_TRACE(mode);
    const std::string out = dir.File("out/kept.json");
    WriteText(out, "old");
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
    }
    const Outcome run = RunProgram(kProgram, {input, "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(out).compare(0, 10, "{\"canvas\":"), 0);
    const struct stat info = Stat(out);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(info.st_uid, kNobody);
      EXPECT_EQ(info.st_gid, kNobody);
    }
  }
}

// Names up to the file system's limit of 255 bytes are written, whatever the
// temporary name needs.
TEST(SkeinrowOutputTarget, LongestNamesAreWritten) {
  TempDir dir;
  const std::string input = WritePicture(dir);
  const std::string expected = ExpectedText(input);
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  std::vector<std::string> names;
  for (size_t length : {248, 249, 250, 254, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".svg";
    names.push_back(name);
    const Outcome run = RunProgram(kProgram, {input, "-o", out + "/" + name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(out + "/" + name), expected);
    // And once more over the file now there.
    EXPECT_EQ(RunProgram(kProgram, {input, "-o", out + "/" + name}).status, 0);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDir(out), names);
  const Outcome tooLong =
      RunProgram(kProgram, {input, "-o", out + "/" + std::string(252, 'n') + ".svg"});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.err.find("File name too long"), std::string::npos) << tooLong.err;
  EXPECT_EQ(ListDir(out), names);
}

// Runs the command as an ordinary user: through setpriv as nobody when the tests
// run as root, directly otherwise. The program alone (it needs no module) is copied
// into `bin` of dir, which that user can reach.
class OrdinaryUser {
 public:
  explicit OrdinaryUser(const TempDir& dir) : bin_(dir.File("bin")) {
    std::filesystem::create_directory(bin_);
    std::filesystem::copy_file(kProgram, bin_ + "/skeinrow");
    for (const std::string& path : {dir.path(), bin_}) chmod(path.c_str(), 0755);
  }
  bool Available() const { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }
  Outcome Run(const std::vector<std::string>& args) const {
    if (geteuid() != 0) return RunProgram(bin_ + "/skeinrow", args);
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    bin_ + "/skeinrow"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(kSetpriv, all);
  }

 private:
  std::string bin_;
};

// An ordinary user can write to a null device and to /dev/stdout or /dev/stderr as a
// shell redirect does, and is told which folder stops a replacement.
TEST(SkeinrowOutputTarget, OrdinaryUser) {
  TempDir dir;
  const OrdinaryUser user(dir);
  if (!user.Available()) GTEST_SKIP() << kSetpriv << " is missing";
  const std::string input = WritePicture(dir);
  chmod(input.c_str(), 0644);
  const std::string expected = ExpectedText(input);

  // A folder the user may not write, holding files the user may write.
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0755);
  const std::string fifo = locked + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  chmod(fifo.c_str(), 0666);
  const int reader = OpenFifoReader(fifo);
  const Outcome toFifo = user.Run({input, "-o", fifo});
  EXPECT_EQ(ReadWaiting(reader), expected);
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;

  if (geteuid() == 0) {
    const std::string null = locked + "/null";
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    chmod(null.c_str(), 0666);
    const Outcome toNull = user.Run({input, "-o", null});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_EQ(toNull.out, "");
    EXPECT_TRUE(S_ISCHR(Stat(null).st_mode));
  }

  const Outcome toStdout = user.Run({input, "-o", "/dev/stdout"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, expected);
  // Asked for alpha, the command has nothing else to say on standard error.
  const Outcome toStderr = user.Run({input, "--coverage", "alpha", "-o", "/dev/stderr"});
  EXPECT_EQ(toStderr.status, 0) << toStderr.err;
  EXPECT_EQ(toStderr.err, expected);

  const std::string file = locked + "/path.svg";
  WriteText(file, "old");
  chmod(file.c_str(), 0666);
  const Outcome toFile = user.Run({input, "-o", file});
  if (geteuid() != 0) GTEST_SKIP() << "the locked folder is the user's own";
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.err, "skeinrow: cannot write '" + file + "': cannot make a temporary file in '" +
                            locked + "': Permission denied\n");
  EXPECT_EQ(ReadText(file), "old");
  EXPECT_EQ(ListDir(locked), (std::vector<std::string>{"fifo", "null", "path.svg"}));
}

uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Whole numbers are written in plain digits, others in their shortest form, and
// every number reads back as the same double.
TEST(SkeinrowNumbers, WholeNumbersInDigitsEveryNumberReadsBack) {
  const double kMax = std::numeric_limits<double>::max();
  const double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double value;
    const char* text;  // nullptr: only checked to read back
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {2.0, "2"},
      {1e6, "1000000"},
      {-5e5, "-500000"},
      {-499999.5, "-499999.5"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 rounds to 2^53
      {1e21, "1000000000000000000000"},
      {1e22, "10000000000000000000000"},
      {-0.5, "-0.5"},
      {0.1, "0.1"},
      {1e-7, "1e-07"},
      {3.061610874634387e-11, "3.061610874634387e-11"},
      {-1.0000000000306162, "-1.0000000000306162"},
      {kTiny, "5e-324"},
      {kMax, nullptr},
      {-kMax, nullptr},
      {std::nextafter(1e16, 0.0), "9999999999999998"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = skeinrow::DocumentNumber(c.value);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
    if (c.value == std::trunc(c.value)) {
      EXPECT_EQ(text.find_first_not_of("-0123456789"), std::string::npos) << text;
    }
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << text;
    EXPECT_EQ(Bits(back), Bits(c.value)) << text;
  }
  EXPECT_EQ(skeinrow::DocumentNumber(kMax).size(), 309u);
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(skeinrow::DocumentNumber(value), "null");
  }
}

// A picture a million pixels wide: its canvas and vertices are written as whole
// numbers in JSON and SVG, and an angle in degrees too large to turn into radians
// is a bad command line.
TEST(SkeinrowNumbers, WideImageAndHugeDegrees) {
  TempDir dir;
  const std::string input = dir.File("wide.png");
  const int width = 1000000;
  WritePng(input, RgbaPng(width, 2, std::vector<unsigned char>(size_t{width} * 2 * 4, 255)));
  const Outcome json = RunProgram(kProgram, {input, "--coverage", "alpha", "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"canvas\": [1000000, 2], \"count\": 2, \"points\": [[-500000, -1], [499999, 0]]}\n");
  const Outcome svg = RunProgram(kProgram, {input, "--coverage", "alpha"});
  EXPECT_EQ(svg.status, 0) << svg.err;
  // The page, with half the 1-pixel stroke around the vertices on its edges.
  EXPECT_NE(svg.out.find(" width=\"1000001\" height=\"3\" viewBox=\"-500000.5 -1.5 1000001 3\""),
            std::string::npos)
      << svg.out;
  EXPECT_NE(svg.out.find("points=\"-500000,-1 499999,0\""), std::string::npos) << svg.out;

  const std::string dot = dir.File("dot.png");
  WritePng(dot, RgbaPng(1, 1, {0, 0, 0, 255}));
  for (const char* degrees : {"1e308", "-1e308", "5.8e307"}) {
    SCOPED_TRACE(degrees);
    const Outcome run = RunProgram(kProgram, {dot, "--degrees", degrees});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--degrees wants a finite number"), std::string::npos) << run.err;
  }
  // The largest that can be turned is traced like any angle.
  const Outcome largest = RunProgram(kProgram, {dot, "--degrees", "-5.7e307", "--format", "json"});
  EXPECT_EQ(largest.status, 0) << largest.err;
  EXPECT_EQ(largest.out.find("null"), std::string::npos) << largest.out;
  EXPECT_EQ(ParseJson(largest.out).fields.at("count").number, 2);
}

// A PNG whose header claims width x height RGBA pixels, followed by the compressed
// bytes of only the first few: about 100 bytes in all.
std::string LyingPng(uint32_t width, uint32_t height, bool interlaced) {
  const auto be32 = [](uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0} +
                             std::string(1, static_cast<char>(interlaced ? 1 : 0));
  std::string row(1 + 10 * 4, '\x7f');  // a filter byte and ten pixels
  row[0] = 0;
  std::string packed(compressBound(row.size()), '\0');
  uLongf packedSize = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(row.data()), row.size());
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
         chunk("IEND", "");
}

// Headers that claim far more pixels than the file holds: refused at once when
// over the limit, and otherwise found damaged without the memory they claim ever
// being touched (a 30000 x 30000 claim once cost 3.5 GB).
TEST(SkeinrowPngLimits, LyingHeadersCostNothing) {
  struct Case {
    uint32_t width, height;
    bool interlaced;
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {30000, 30000, false, {}, "30000 x 30000 pixels, more than the 400000000 that --max-pixels"},
      {60000, 60000, false, {}, "60000 x 60000 pixels, more than the 400000000"},
      {20000, 20001, true, {}, "20000 x 20001 pixels, more than the 400000000"},
      {1000001, 1, false, {}, "1000001 x 1 pixels: a side is longer than the largest allowed"},
      {1, 1000001, false, {"--max-pixels", "2000000"}, "a side is longer"},
      {30000, 30000, false, {"--max-pixels", "1000000000"}, "damaged PNG: "},
      {19685, 19685, false, {}, "damaged PNG: "},
      {19685, 19685, true, {}, "damaged PNG: "},
      {1000000, 400, false, {}, "damaged PNG: "},
      {100, 100, false, {"--max-pixels=9999"}, "100 x 100 pixels, more than the 9999"},
  };
  constexpr long kMostKb = 64 * 1024;  // the program and libpng need a few MB
  TempDir dir;
  const std::string input = dir.File("lying.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                 (c.interlaced ? " interlaced" : ""));
    const std::string png = LyingPng(c.width, c.height, c.interlaced);
    EXPECT_LT(png.size(), 110u);
    WriteText(input, png);
    std::vector<std::string> args = c.options;
    args.push_back(input);
    const Outcome run = RunProgram(kProgram, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_LT(run.maxRssKb, kMostKb);
  }
}

// Endless input that is no PNG, a device or a pipe, is refused after its first 8
// bytes, not read until memory runs out. `timeout` ends a run that reads on.
TEST(SkeinrowPngLimits, EndlessInputIsRefusedAtTheSignature) {
  constexpr long kMostKb = 64 * 1024;
  const struct {
    const char* input;
    const char* stdinPath;
  } cases[] = {{"/dev/zero", ""}, {"-", "/dev/zero"}, {"/dev/urandom", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " < " + c.stdinPath);
    const Outcome run = RunProgram("/usr/bin/timeout", {"20", kProgram, c.input}, {}, c.stdinPath);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "skeinrow: '" + std::string(c.input) + "': not a PNG file\n");
    EXPECT_LT(run.maxRssKb, kMostKb);
  }
  // A file shorter than the signature, and the signature alone, are read whole.
  TempDir dir;
  const std::string input = dir.File("short.png");
  for (const std::string& text : {std::string("\x89PNG"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    WriteText(input, text);
    const Outcome run = RunProgram(kProgram, {input});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(text.size() < 8 ? "not a PNG file" : "damaged PNG"), std::string::npos)
        << run.err;
  }
}

// The output's name sets the format by its extension in any case; a name without an
// extension is SVG, and an extension the command does not write is refused unless
// --format says what to write.
TEST(SkeinrowOutputTarget, FormatByExtension) {
  TempDir dir;
  const std::string input = WritePicture(dir);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int status;
    const char* starts;  // the file's first bytes, or the message
  };
  const Case cases[] = {
      {"out.pdf", {}, 2, "skeinrow: -o "},
      {"OUT.PDF", {}, 2, "skeinrow: -o "},
      {"out.svgz", {}, 2, "skeinrow: -o "},
      {"out.", {}, 2, "skeinrow: -o "},
      {"out.pdf", {"--format", "svg"}, 0, "<?xml"},
      {"out.pdf", {"--format=json"}, 0, "{\"canvas\""},
      {"x.JSON", {}, 0, "{\"canvas\""},
      {"x.Json", {}, 0, "{\"canvas\""},
      {"x.SVG", {}, 0, "<?xml"},
      {"x.json", {"--format", "svg"}, 0, "<?xml"},
      {"plot", {}, 0, "<?xml"},
      {".hidden", {}, 0, "<?xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File("folder.d/") + c.name;
    std::filesystem::create_directories(dir.File("folder.d"));
    std::vector<std::string> args = {input, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunProgram(kProgram, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(ReadText(out).compare(0, std::strlen(c.starts), c.starts), 0) << ReadText(out);
      std::filesystem::remove(out);
      continue;
    }
    EXPECT_EQ(run.err, "skeinrow: -o " + out +
                           ": skeinrow writes .svg, .json, .gcode/.nc/.ngc, .hpgl/.plt and .dst; "
                           "give --format to write one of them under another name\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The limit counts pixels exactly, and only whole numbers from 1 are limits.
TEST(SkeinrowPngLimits, MaxPixelsOption) {
  TempDir dir;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(7, 5, std::vector<unsigned char>(7 * 5 * 4, 255)));
  EXPECT_EQ(RunProgram(kProgram, {input, "--max-pixels", "35"}).status, 0);
  const Outcome over = RunProgram(kProgram, {input, "--max-pixels", "34"});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("7 x 5 pixels, more than the 34 that --max-pixels allows"),
            std::string::npos)
      << over.err;
  for (const char* bad : {"0", "-5", "1e9", "", "35.0", "99999999999999999999", "many"}) {
    SCOPED_TRACE(bad);
    const Outcome run = RunProgram(kProgram, {input, "--max-pixels", bad});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--max-pixels wants a whole number of pixels"), std::string::npos)
        << run.err;
  }
}

// The program needs neither the module nor Lua: copied alone into folders whose names
// mean something to Lua's search paths, with those paths and LUA_INIT set to fail and
// a file named Quarnet.so beside it that is no module, it writes byte for byte what the
// built program writes, and says the same, over the whole image, per shape, turned,
// crosshatched and for a machine.
TEST(SkeinrowAlone, NeedsNoModuleNorLua) {
  TempDir dir;
  const std::string input = WritePicture(dir);
  const std::vector<std::string> hostile = {
      "LUA_CPATH=" + dir.File("nothing") + "/?.so", "LUA_PATH=" + dir.File("nothing") + "/?.lua",
      "LUA_INIT=error('Lua was started')", "LD_LIBRARY_PATH=" + dir.File("nothing")};
  const std::vector<std::vector<std::string>> traces = {
      {input, "--format", "json"},
      {input, "--jitter", "1", "2", "--angle", "0.5", "--spacing", "1", "--dpi", "100"},
      {input, "--per-shape", "--format", "json", "--stats"},
      {input, "--direction", "30", "--crosshatch"},
      {input, "--format", "gcode", "--width", "30mm", "--stats"},
      {input, "--format", "dst", "--dpi", "50", "--whole-image"},
      {dir.File("missing.png")},
      {input, "--spacing", "0"},
  };
  for (const char* name : {"semi;colon", "question?mark", "both;?;and ?? spaces", ";", "?"}) {
    SCOPED_TRACE(name);
    const std::string folder = dir.File(name);
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(kProgram, folder + "/skeinrow");
    WriteText(folder + "/Quarnet.so", "not a shared library");
    for (const std::vector<std::string>& args : traces) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const Outcome built = RunProgram(kProgram, args);
      const Outcome alone = RunProgram(folder + "/skeinrow", args, hostile);
      EXPECT_EQ(alone.status, built.status) << alone.err;
      EXPECT_TRUE(alone.out == built.out);
      EXPECT_EQ(alone.err, built.err);
      EXPECT_EQ(built.status == 0, !built.out.empty()) << built.err;
    }
  }
}

}  // namespace
}  // namespace clitest
