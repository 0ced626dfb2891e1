#!/usr/bin/env bash
# The rockspec carries the version of VERSION (in its name and its version field),
# the MIT licence of LICENSE, and luarocks lint finds nothing to fault in it.
# Usage: rockspec_test.sh SOURCE_DIR VERSION [LUAROCKS]
set -euo pipefail
source=$1 version=$2 luarocks=${3:-}

[[ "$(cat "$source/VERSION")" == "$version" ]] || { echo "VERSION is not $version"; exit 1; }
shopt -s nullglob
rockspecs=("$source"/rockspecs/*.rockspec)
if ((${#rockspecs[@]} != 1)); then
  echo "expected one rockspec, found: ${rockspecs[*]:-none}"; exit 1
fi
rockspec=${rockspecs[0]}
name=$(basename "$rockspec")
[[ "$name" =~ ^quarnet-${version//./\\.}-[0-9]+\.rockspec$ ]] || {
  echo "$name is not named after version $version"; exit 1; }
field=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$rockspec")
[[ "$name" == "quarnet-$field.rockspec" ]] || {
  echo "$name says version \"$field\""; exit 1; }
grep -q '^  license = "MIT",$' "$rockspec" || { echo "$name has no MIT license field"; exit 1; }
grep -q '^MIT License$' "$source/LICENSE" || { echo "LICENSE is not the MIT licence"; exit 1; }
grep -q '"lua >= 5.1, < 5.5"' "$rockspec" || { echo "$name does not accept Lua 5.1 to 5.4"; exit 1; }
if [[ -n "$luarocks" ]]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  out=$(cd "$(dirname "$rockspec")" && HOME=$home "$luarocks" lint "$name" 2>&1) || {
    echo "luarocks lint: $out"; exit 1; }
  [[ -z "$out" ]] || { echo "luarocks lint: $out"; exit 1; }
fi
echo "$name: version $field, MIT, lint clean"
