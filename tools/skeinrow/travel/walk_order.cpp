#include "tools/skeinrow/travel/walk_order.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "tools/skeinrow/drawing/measure.h"

namespace skeinrow {
namespace {

// The ends at each junction, of the pieces not left out: junction j's are ends[first[j]]
// to ends[first[j + 1] - 1], in the order of the ends.
struct JunctionEnds {
  std::vector<size_t> first;  // per junction, and one past
  std::vector<size_t> ends;
};

JunctionEnds EndsAtJunctions(const EndGraph& graph, const std::vector<char>& leftOut) {
  const size_t ends = graph.at.size();
  JunctionEnds at;
  at.first.assign(ends + 1, 0);
  for (size_t e = 0; e < ends; ++e) {
    if (!leftOut[e / 2]) ++at.first[graph.junction[e] + 1];
  }
  for (size_t j = 0; j < ends; ++j) at.first[j + 1] += at.first[j];
  at.ends.resize(at.first[ends]);
  std::vector<size_t> fill(at.first.begin(), at.first.end() - 1);
  for (size_t e = 0; e < ends; ++e) {
    if (!leftOut[e / 2]) at.ends[fill[graph.junction[e]]++] = e;
  }
  return at;
}

// A spanning tree of the junctions from the start's: for each junction the end at it of
// the piece it was found through (its parent's way in), each piece's end at the junction
// it hangs from, and the junctions on the way from the start to the goal.
struct JunctionTree {
  std::vector<size_t> parentEnd;             // per junction: the end at it of that piece
  std::vector<std::vector<size_t>> hanging;  // per junction: ends of pieces hung there
  std::vector<char> towardGoal;              // per junction
};

// The spanning tree found depth-first from the junction of `start`, every piece hung
// from the junction it is first found at.
JunctionTree SpanJunctions(const EndGraph& graph, const JunctionEnds& at, size_t start) {
  const size_t ends = graph.at.size();
  JunctionTree tree;
  tree.parentEnd.assign(ends, kNoEnd);
  tree.hanging.resize(ends);
  std::vector<char> found(ends, 0);       // per junction
  std::vector<char> placed(ends / 2, 0);  // per piece
  std::vector<size_t> stack = {graph.junction[start]};
  found[graph.junction[start]] = 1;
  while (!stack.empty()) {
    const size_t node = stack.back();
    stack.pop_back();
    for (size_t k = at.first[node]; k < at.first[node + 1]; ++k) {
      const size_t end = at.ends[k];
      if (placed[end / 2]) continue;
      placed[end / 2] = 1;
      tree.hanging[node].push_back(end);
      const size_t other = graph.junction[end ^ 1];
      if (found[other]) continue;
      found[other] = 1;
      tree.parentEnd[other] = end ^ 1;
      stack.push_back(other);
    }
  }
  return tree;
}

// Marks the junctions of the tree's way from the start to the goal's junction.
void MarkWayToGoal(const EndGraph& graph, size_t goal, JunctionTree& tree) {
  tree.towardGoal.assign(graph.at.size(), 0);
  for (size_t node = graph.junction[goal]; node != kNoEnd;) {
    tree.towardGoal[node] = 1;
    node = tree.parentEnd[node] == kNoEnd ? kNoEnd : graph.junction[tree.parentEnd[node] ^ 1];
  }
}

// True when the piece entered by `end` at junction `node` is the tree's way on towards
// the goal.
bool TowardGoal(const EndGraph& graph, const JunctionTree& tree, size_t node, size_t end) {
  const size_t other = graph.junction[end ^ 1];
  return tree.towardGoal[node] && tree.towardGoal[other] && tree.parentEnd[other] == (end ^ 1);
}

// A junction on the depth-first walk's stack: the piece to draw back when its branches
// are run out (entered at this junction; none at the start's and on the goal's way), and
// the ends at it of the branches still to run.
struct WalkFrame {
  size_t node;
  WalkStep back;
  std::vector<size_t> left;
};

// The depth-first walk as it goes: the steps so far, the junctions it is in, and where
// the pen is.
struct DepthFirstWalk {
  std::vector<WalkStep> order;
  std::vector<WalkFrame> frames;
  Point pen;
};

// Leaves the top junction, its branches run out: draws its piece back, if any.
void LeaveJunction(const EndGraph& graph, DepthFirstWalk& walk) {
  const WalkFrame& frame = walk.frames.back();
  if (frame.back.entry != kNoEnd) {
    walk.order.push_back(frame.back);
    walk.pen = graph.at[ExitOf(frame.back)];
  }
  walk.frames.pop_back();
}

// Takes the branch of `frame` to run next from its list and answers its end: the
// goal's branch last; of the others the one whose end here is nearest the pen.
size_t TakeNextBranch(const EndGraph& graph, const JunctionTree& tree, Point pen,
                      WalkFrame& frame) {
  size_t pick = kNoEnd;
  double best = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < frame.left.size(); ++k) {
    const size_t end = frame.left[k];
    const bool ahead = TowardGoal(graph, tree, frame.node, end);
    const double distance = ahead ? std::numeric_limits<double>::max()
                                  : std::hypot(graph.at[end].x - pen.x, graph.at[end].y - pen.y);
    if (pick == kNoEnd || distance < best) {
      pick = k;
      best = distance;
    }
  }
  const size_t end = frame.left[pick];
  frame.left.erase(frame.left.begin() + static_cast<std::ptrdiff_t>(pick));
  return end;
}

// Runs the branch whose piece is entered by `end` at junction `node`: the goal's way is
// drawn now and walked on from its far junction; a piece whose halves pay is drawn out
// and back, the branches beyond between its halves; any other is travelled through, its
// far junction's branches run (none when it closes a loop), and drawn on the way back.
void RunBranch(const EndGraph& graph, const JunctionTree& tree, HalvesMaker& maker, size_t node,
               size_t end, DepthFirstWalk& walk) {
  const size_t other = graph.junction[end ^ 1];
  const bool spanning = tree.parentEnd[other] == (end ^ 1);
  if (TowardGoal(graph, tree, node, end)) {
    walk.order.push_back(WalkStep{end, VisitForm::kWhole});
    walk.pen = graph.at[end ^ 1];
    walk.frames.push_back(
        WalkFrame{other, WalkStep{kNoEnd, VisitForm::kWhole}, tree.hanging[other]});
  } else if (OutAndBackPays(maker, graph, end)) {
    // Out through half its rows and back through the others, the pieces beyond drawn
    // between: no travel through it.
    if (!spanning || tree.hanging[other].empty()) {
      walk.order.push_back(WalkStep{end, VisitForm::kOutAndBack});
      walk.pen = graph.at[end];
    } else {
      walk.order.push_back(WalkStep{end, VisitForm::kOut});
      walk.pen = graph.at[end ^ 1];
      walk.frames.push_back(
          WalkFrame{other, WalkStep{end ^ 1, VisitForm::kBack}, tree.hanging[other]});
    }
  } else {
    walk.frames.push_back(WalkFrame{other, WalkStep{end ^ 1, VisitForm::kWhole},
                                    spanning ? tree.hanging[other] : std::vector<size_t>{}});
  }
}

}  // namespace

size_t ExitOf(const WalkStep& step) {
  return step.form == VisitForm::kOutAndBack ? step.entry : step.entry ^ 1;
}

std::vector<WalkStep> WalkOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                size_t start, size_t goal, HalvesMaker& maker) {
  JunctionTree tree = SpanJunctions(graph, EndsAtJunctions(graph, leftOut), start);
  MarkWayToGoal(graph, goal, tree);
  const size_t root = graph.junction[start];
  DepthFirstWalk walk;
  walk.frames.push_back(WalkFrame{root, WalkStep{kNoEnd, VisitForm::kWhole}, tree.hanging[root]});
  walk.pen = graph.at[start];
  while (!walk.frames.empty()) {
    WalkFrame& frame = walk.frames.back();
    if (frame.left.empty()) {
      LeaveJunction(graph, walk);
      continue;
    }
    const size_t end = TakeNextBranch(graph, tree, walk.pen, frame);
    RunBranch(graph, tree, maker, frame.node, end, walk);
  }
  return walk.order;
}

std::vector<WalkStep> GreedyOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                  size_t start, size_t goal, EndSearch& search,
                                  HalvesMaker& maker) {
  const size_t ends = graph.at.size();
  SearchWays(graph, std::vector<char>(leftOut.size(), 0), goal, kNoEnd, search);
  const std::vector<double> fromGoal = search.cost;
  std::vector<char> drawn = leftOut;
  std::vector<size_t> undrawnIn(ends, 0);  // per junction: ends of undrawn pieces
  size_t left = 0;
  for (size_t e = 0; e < ends; ++e) {
    if (!drawn[e / 2]) ++undrawnIn[graph.junction[e]];
  }
  for (char d : drawn) left += d ? 0 : 1;
  std::vector<WalkStep> order;
  const auto draw = [&](size_t entry, VisitForm form) {
    order.push_back(WalkStep{entry, form});
    drawn[entry / 2] = 1;
    --undrawnIn[graph.junction[entry]];
    --undrawnIn[graph.junction[entry ^ 1]];
    --left;
  };
  draw(start, VisitForm::kWhole);
  size_t pen = start ^ 1;
  while (left > 0) {
    SearchQueue queue;
    BeginSearch(pen, search, queue);
    size_t best = kNoEnd;
    double limit = std::numeric_limits<double>::infinity();
    while (!queue.empty()) {
      const SearchEntry top = queue.top();
      queue.pop();
      const size_t end = top.second;
      if (top.first > search.cost[end]) continue;
      if (top.first > limit) break;
      if (!drawn[end / 2]) {
        if (best == kNoEnd) {
          best = end;
          limit = 2.0 * top.first + kChoiceSlack;
        } else if (fromGoal[end ^ 1] > fromGoal[best ^ 1]) {
          best = end;
        }
        continue;
      }
      ReachNeighbours(graph, drawn, end, top.first, search, queue);  // a drawn piece's end
    }
    if (best == kNoEnd) break;  // the rest is out of reach
    const bool through =
        undrawnIn[graph.junction[best ^ 1]] == 1 && undrawnIn[graph.junction[best]] > 1;
    if (through && OutAndBackPays(maker, graph, best)) {
      draw(best, VisitForm::kOutAndBack);
      pen = best;
      continue;
    }
    const size_t entry = through ? best ^ 1 : best;
    draw(entry, VisitForm::kWhole);
    pen = entry ^ 1;
  }
  return order;
}

double OrderCost(const EndGraph& graph, const std::vector<char>& leftOut,
                 const std::vector<WalkStep>& order, EndSearch& search, HalvesMaker& maker) {
  std::vector<char> drawn = leftOut;
  double total = 0.0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) {
      if (!SearchWays(graph, drawn, ExitOf(order[k - 1]), order[k].entry, search))
        return std::numeric_limits<double>::infinity();
      total += search.cost[order[k].entry];
    }
    const VisitForm form = order[k].form;
    if (form == VisitForm::kOut || form == VisitForm::kOutAndBack) {
      // What the halves draw beyond the traced path.
      const Halves& halves = HalvesAt(maker, order[k].entry);
      total += halves.outLength + halves.backLength -
               PathLength((*maker.paths)[order[k].entry / 2]) +
               (form == VisitForm::kOutAndBack ? halves.turn : 0.0);
    }
    drawn[order[k].entry / 2] = 1;
  }
  return total;
}

std::vector<WalkStep> CheaperOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                   size_t start, size_t goal, size_t toDraw, EndSearch& search,
                                   HalvesMaker& maker) {
  std::vector<WalkStep> order = WalkOrder(graph, leftOut, start, goal, maker);
  if (toDraw > 1) {
    std::vector<WalkStep> greedy = GreedyOrder(graph, leftOut, start, goal, search, maker);
    if (greedy.size() == order.size() && OrderCost(graph, leftOut, greedy, search, maker) <
                                             OrderCost(graph, leftOut, order, search, maker))
      order = std::move(greedy);
  }
  return order;
}

}  // namespace skeinrow
