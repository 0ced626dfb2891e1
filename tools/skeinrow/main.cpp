// skeinrow: traces the fill path of a PNG image with the Quarnet Lua module.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/skeinrow/image.h"
#include "tools/skeinrow/lua_host.h"
#include "tools/skeinrow/options.h"
#include "tools/skeinrow/output.h"
#include "tools/skeinrow/write_file.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "skeinrow: %s\n", message.c_str());
  return status;
}

int Run(int argc, const char* const* argv) {
  skeinrow::Options options;
  std::string error;
  if (!skeinrow::ParseOptions(argc, argv, options, error)) return Fail(error, kExitUsage);
  if (options.help) {
    std::fputs(skeinrow::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("skeinrow %s\n", QUARNET_VERSION);
    return 0;
  }

  std::vector<unsigned char> png;
  if (!skeinrow::ReadWholeFile(options.input, png, error)) return Fail(error, kExitFailure);
  skeinrow::RgbaImage image;
  if (!skeinrow::DecodePng(png, image, error, options.maxPixels)) {
    return Fail("'" + options.input + "': " + error, kExitFailure);
  }
  skeinrow::ApplyCoverage(options.coverage, image);

  skeinrow::TracedPath path;
  if (skeinrow::TraceWithModule(image, options, skeinrow::ModuleSearchPath(), path, error) !=
      skeinrow::CallStatus::kTraced) {
    return Fail(error, kExitFailure);
  }
  if (path.count == 0) {
    std::fprintf(stderr,
                 "skeinrow: note: no pixel of '%s' is covered above threshold %d; "
                 "the path is empty\n",
                 options.input.c_str(), static_cast<int>(options.threshold));
  }

  std::string text;
  if (options.format == skeinrow::Format::kJson) {
    text = skeinrow::FormatJson(path);
  } else {
    skeinrow::SvgStyle style;
    style.strokeWidth = options.strokeWidth;
    style.angle = options.angle;
    style.underlayPng = options.underlay ? &png : nullptr;
    style.imageWidth = image.width;
    style.imageHeight = image.height;
    text = skeinrow::FormatSvg(path, style);
  }
  if (!skeinrow::WriteOutput(options.output, text, error)) return Fail(error, kExitFailure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception&) {
    // Only allocation can throw here: an image or a path too large for memory.
    return Fail("not enough memory", kExitFailure);
  }
}
