/*
 * Suggests the option that a misspelt name was meant to be. Both names are folded to lower case
 * with dashes and underscores dropped. They are then compared by an edit distance that counts a
 * swap of neighbouring letters as one edit. ClosestName keeps the nearest name within a limit that
 * grows with the given name's length.
 */
#include "tools/skeinrow/cli/hints.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace skeinrow {
namespace {

// The name as compared: lower case, dashes and underscores left out.
std::string Folded(const std::string& name) {
  std::string folded;
  for (const char c : name) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// Edits from a to b: letters left out, added or changed, and neighbours swapped.
size_t Edits(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits from the first i letters of a to the first j letters of b. Row 0 and
  // column 0 are the pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Without this step, "ab" to "ba" would cost 2 changes. With it, the swap costs 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

size_t EditsAllowed(size_t length) {
  constexpr size_t kShortName = 5;
  constexpr size_t kMiddleName = 11;
  // For example, a folded name of 8 letters, such as "pershpae", may be 2 edits away.
  return length <= kShortName ? 1 : length <= kMiddleName ? 2 : 3;
}

}  // namespace

std::string ClosestName(const std::string& given, const std::vector<std::string>& names) {
  const std::string folded = Folded(given);
  std::string best;
  // Starting one above the allowance means only names within it are kept. The strict < in the loop
  // keeps the first of equally near names.
  size_t bestEdits = EditsAllowed(folded.size()) + 1;
  for (const std::string& name : names) {
    const size_t edits = Edits(folded, Folded(name));
    // This also caps the edits at half the folded length. A 1-letter name, where 1 × 2 > 1,
    // therefore matches only a name that folds to the same letter.
    if (edits < bestEdits && edits * 2 <= folded.size()) {
      best = name;
      bestEdits = edits;
    }
  }
  return best;
}

}  // namespace skeinrow
