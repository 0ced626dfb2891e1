// dst_preview FILE.dst OUT.png [PIXELS_PER_MM]: decodes a DST file with the tests'
// reader and draws what it read, to look at a design without an embroidery machine.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/cli/dst_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dst_preview FILE.dst OUT.png [PIXELS_PER_MM]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string error;
  const clitest::DstDesign design = clitest::ReadDst(bytes.str(), error);
  if (!file || !error.empty()) {
    std::fprintf(stderr, "dst_preview: %s: %s\n", argv[1],
                 error.empty() ? "unreadable" : error.c_str());
    return 1;
  }
  const double scale = argc > 3 ? std::atof(argv[3]) : 4.0;
  if (!clitest::DrawDst(design, scale > 0.0 ? scale : 4.0, argv[2])) {
    std::fprintf(stderr, "dst_preview: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu records\n", design.records.size());
  return 0;
}
