// Views of the command's stages that only the tests need: an image's regions and runs
// taken as values, a shape's or a piece's runs as a picture, and paths kept by their
// length.
#ifndef QUARNET_TESTS_CLI_SHAPE_HELPERS_H
#define QUARNET_TESTS_CLI_SHAPE_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"

namespace stagetest {

// The regions LabelRegions finds, with a failed expectation when it fails.
inline skeinrow::RegionSet RegionsOf(const skeinrow::RgbaImage& image, int32_t threshold,
                                     int32_t team = 1) {
  skeinrow::RegionSet set;
  const skeinrow::Status status = skeinrow::LabelRegions(image, threshold, team, set);
  EXPECT_TRUE(status.ok) << status.message;
  return set;
}

// The runs CollectImageRuns finds, with a failed expectation when it fails.
inline std::vector<skeinrow::CoveredRun> RunsOf(const skeinrow::RgbaImage& image,
                                                int32_t threshold) {
  std::vector<skeinrow::CoveredRun> runs;
  const skeinrow::Status status = skeinrow::CollectImageRuns(image, threshold, 1, runs);
  EXPECT_TRUE(status.ok) << status.message;
  return runs;
}

// The region's runs in a buffer of its box (RunsImage).
inline skeinrow::RgbaImage RegionImage(const skeinrow::RegionSet& set,
                                       const skeinrow::Region& region) {
  return skeinrow::RunsImage(set.runs.data() + region.firstRun, region.runCount, region.box);
}

// The piece's runs in a buffer of its box (RunsImage): the piece alone.
inline skeinrow::RgbaImage PieceImage(const skeinrow::PieceSet& set, const skeinrow::Piece& piece) {
  return skeinrow::RunsImage(set.runs.data() + piece.firstRun, piece.runCount, piece.box);
}

// The paths whose whole drawn length is at least minLength, in their order.
inline std::vector<std::vector<quarnet::Point>> DropShortPaths(
    const std::vector<std::vector<quarnet::Point>>& paths, double minLength) {
  std::vector<std::vector<quarnet::Point>> kept;
  for (const std::vector<quarnet::Point>& path : paths) {
    if (skeinrow::PathLength(path) >= minLength) kept.push_back(path);
  }
  return kept;
}

}  // namespace stagetest

#endif  // QUARNET_TESTS_CLI_SHAPE_HELPERS_H
