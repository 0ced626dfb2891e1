/*
 * Turns each shape's planned visits into drawn paths and puts the shapes in drawing order.
 * LinkPieces takes the traced paths set by set, asks PlanVisits for each shape's visits and, along
 * the ink, splices each visit's travel and path onto the path before it; OrderGroups then orders
 * whole groups as OrderPaths orders single paths, reversing those entered from their last vertex.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/drawing/order.h"
#include "tools/skeinrow/travel/travel.h"

namespace skeinrow {
namespace {

// Groups of paths put in order as OrderPaths puts single paths, each group standing for
// one path from its first vertex to its last; a group entered from its last vertex is
// reversed, paths and vertices.
std::vector<DrawnPath> OrderGroups(std::vector<std::vector<DrawnPath>> groups, Point start) {
  std::vector<DrawnPath> stand;
  for (size_t g = 0; g < groups.size(); ++g) {
    DrawnPath ends;
    if (!groups[g].empty()) {
      // OrderPaths is given a two-point path per group, first vertex to last, with the group's
      // index in its shape field so each group can be found after sorting.
      ends.points = {groups[g].front().points.front(), groups[g].back().points.back()};
    }
    ends.shape = static_cast<int64_t>(g);
    stand.push_back(std::move(ends));
  }
  OrderPaths(stand, start);
  std::vector<DrawnPath> ordered;
  for (const DrawnPath& ends : stand) {
    std::vector<DrawnPath>& group = groups[static_cast<size_t>(ends.shape)];
    // OrderPaths reversed the stand-in when it now begins elsewhere.
    if (ends.points.front() != group.front().points.front()) {
      // Reversing both the path order and each path's vertices makes the group run from its old
      // last vertex back to its old first.
      std::reverse(group.begin(), group.end());
      for (DrawnPath& path : group) std::reverse(path.points.begin(), path.points.end());
    }
    for (DrawnPath& path : group) ordered.push_back(std::move(path));
  }
  return ordered;
}

}  // namespace

std::vector<DrawnPath> LinkPieces(const RegionSet& ink, const std::vector<PieceSet>& pieceSets,
                                  std::vector<Path> paths, int32_t width, int32_t height,
                                  bool alongInk, const OutAndBack& outAndBack) {
  std::vector<std::vector<DrawnPath>> groups;
  size_t next = 0;  // the first path of the set
  for (size_t shape = 0; shape < pieceSets.size() && shape < ink.regions.size(); ++shape) {
    const PieceSet& set = pieceSets[shape];
    // count is clamped to the paths left, so a shortfall gives the later sets fewer paths instead
    // of reading past the end.
    const size_t count = std::min(set.pieces.size(), paths.size() - std::min(next, paths.size()));
    std::vector<Path> own(
        std::make_move_iterator(paths.begin() + static_cast<ptrdiff_t>(next)),
        std::make_move_iterator(paths.begin() + static_cast<ptrdiff_t>(next + count)));
    next += count;
    const std::vector<PieceVisit> visits =
        PlanVisits(ink, shape, set, own, width, height, alongInk, outAndBack);
    if (visits.empty()) continue;
    std::vector<DrawnPath> group;
    for (const PieceVisit& visit : visits) {
      Path halves;
      if (visit.form != VisitForm::kWhole) {
        halves = visit.vertices;
      } else if (visit.reversed) {
        std::reverse(own[visit.piece].begin(), own[visit.piece].end());
      }
      Path& path = visit.form != VisitForm::kWhole ? halves : own[visit.piece];
      if (!alongInk || group.empty() || visit.travel.size() < 2) {
        group.push_back(DrawnPath{std::move(path)});
        continue;
      }
      DrawnPath& joined = group.back();
      joined.travel += PathLength(visit.travel);
      // The travel's first point is the previous path's last vertex and its last is this path's
      // entry vertex, so only the points between are added.
      joined.points.insert(joined.points.end(), visit.travel.begin() + 1, visit.travel.end() - 1);
      joined.points.insert(joined.points.end(), path.begin(), path.end());
    }
    groups.push_back(std::move(group));
  }
  // Ordering starts at the buffer's top-left corner, half the width and height before the centre.
  return OrderGroups(std::move(groups), Point{width * -0.5, height * -0.5});
}

void OrderShapes(std::vector<DrawnPath>& paths, Point start) {
  std::vector<std::vector<DrawnPath>> groups;
  for (size_t k = 0; k < paths.size(); ++k) {
    if (paths[k].points.empty()) continue;
    // A path without a shape always starts its own group, so such paths are ordered one by one.
    if (groups.empty() || groups.back().back().shape != paths[k].shape ||
        paths[k].shape == kNoShape) {
      groups.emplace_back();
    }
    groups.back().push_back(std::move(paths[k]));
  }
  paths = OrderGroups(std::move(groups), start);
}

}  // namespace skeinrow
