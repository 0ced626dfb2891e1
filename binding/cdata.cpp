#include "binding/cdata.h"

#include <cmath>

namespace quarnet {
namespace {

constexpr std::string_view kCtypeOpen = "ctype<";
constexpr std::string_view kCtypeClose = ">";
constexpr std::string_view kQualifiers[] = {"const", "volatile"};
constexpr std::string_view kAggregates[] = {"struct ", "union "};
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsBound(std::string_view inside) {
  if (inside == "?") return true;  // a variable-length array
  for (char c : inside) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Where the right part of a declaration begins: the array bounds "[4]", "[?]", the
// function parentheses "()" and the ")" that closes "(*" or "(&" around a pointer or
// reference to an array or a function. LuaJIT writes nothing else to the right of the
// place where a declared name would stand.
size_t RightPartStart(std::string_view declaration) {
  size_t start = declaration.size();
  while (start > 0) {
    const char last = declaration[start - 1];
    if (last == ']') {
      const size_t open = declaration.rfind('[', start - 1);
      if (open == std::string_view::npos) break;
      if (!IsBound(declaration.substr(open + 1, start - 1 - (open + 1)))) break;
      start = open;
    } else if (last == ')') {
      start -= (start >= 2 && declaration[start - 2] == '(') ? 2 : 1;
    } else {
      break;
    }
  }
  return start;
}

// The left part without the qualifiers that follow its last "*" ("char *const").
std::string_view DropTrailingQualifiers(std::string_view left) {
  for (bool dropped = true; dropped;) {
    dropped = false;
    left = TrimRight(left);
    for (std::string_view word : kQualifiers) {
      if (!EndsWith(left, word)) continue;
      const std::string_view before = left.substr(0, left.size() - word.size());
      if (before.empty() || before.back() == ' ' || before.back() == '*') {
        left = before;
        dropped = true;
      }
    }
  }
  return left;
}

// The base type without the qualifiers in front of it ("const struct foo").
std::string_view DropLeadingQualifiers(std::string_view base) {
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (std::string_view word : kQualifiers) {
      if (StartsWith(base, word) && base.size() > word.size() && base[word.size()] == ' ') {
        base.remove_prefix(word.size() + 1);
        dropped = true;
      }
    }
  }
  return base;
}

// Whether a pointer whose declaration is `left` (ending in its "*", qualifiers after it
// dropped) followed by `right` points to a function: "void (*)()" or "int (*const)()",
// where "(*" stands alone in its parentheses and a function's "()" follows them. A
// pointer to a function pointer ("void (**)()") or to an array ("int (*)[4]") points
// to data.
bool PointsToFunction(std::string_view left, std::string_view right) {
  const std::string_view before = DropTrailingQualifiers(left.substr(0, left.size() - 1));
  return EndsWith(before, "(") && StartsWith(right, ")(");
}

}  // namespace

CdataKind ClassifyCtype(std::string_view ctypeText) {
  if (!StartsWith(ctypeText, kCtypeOpen) || !EndsWith(ctypeText, kCtypeClose)) {
    return CdataKind::kOther;
  }
  const std::string_view declaration = ctypeText.substr(
      kCtypeOpen.size(), ctypeText.size() - kCtypeOpen.size() - kCtypeClose.size());
  if (declaration.empty()) return CdataKind::kOther;

  // The outermost constructor stands next to the place of the name: an array bound or
  // a function's parentheses to its right, else a "*" or "&" to its left.
  const size_t start = RightPartStart(declaration);
  if (start < declaration.size()) {
    if (declaration[start] == '[') return CdataKind::kInline;
    if (declaration[start] == '(') return CdataKind::kOther;  // a function
  }
  const std::string_view left = DropTrailingQualifiers(declaration.substr(0, start));
  if (EndsWith(left, "*")) {
    return PointsToFunction(left, declaration.substr(start)) ? CdataKind::kOther
                                                             : CdataKind::kPointer;
  }
  if (EndsWith(left, "&")) return CdataKind::kReference;
  if (start < declaration.size()) return CdataKind::kOther;  // unbalanced, e.g. a vector

  const std::string_view base = DropLeadingQualifiers(left);
  for (std::string_view aggregate : kAggregates) {
    if (StartsWith(base, aggregate)) return CdataKind::kInline;
  }
  return CdataKind::kOther;
}

bool ByteCount(double reported, uint64_t* bytes) {
  if (!(reported >= 0.0 && reported <= kLargestExactInteger)) return false;  // NaN too
  if (std::floor(reported) != reported) return false;
  *bytes = static_cast<uint64_t>(reported);
  return true;
}

}  // namespace quarnet
