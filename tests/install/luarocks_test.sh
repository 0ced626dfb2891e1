#!/usr/bin/env bash
# luarocks make of the project's rockspec for one Lua version into a fresh tree,
# offline, from a copy of the sources; then that Lua requires the module from the
# tree, and its answers have that version's number kinds.
# Usage: luarocks_test.sh LUAROCKS LUA_VERSION LUA SOURCE_DIR
set -euo pipefail
luarocks=$1 version=$2 lua=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
tar -C "$source" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$work/src" -xf -
rockspec=$(cd "$work/src" && ls rockspecs/quarnet-*-1.rockspec)
(
  cd "$work/src"
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
  export HOME="$work/home"  # no user configuration, no cache
  "$luarocks" --lua-version "$version" make --tree "$work/tree" "$rockspec"
) >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }

module="$work/tree/lib/lua/$version/Quarnet.so"
[[ -f "$module" ]] || { echo "no $module"; find "$work/tree"; exit 1; }
answer=$(LUA_CPATH="$work/tree/lib/lua/$version/?.so" "$lua" -e '
  local Quarnet = require "Quarnet"
  local fields = {}
  for k in pairs(Quarnet) do fields[#fields + 1] = k end
  local w, h, n, t = Quarnet.Skeinrow(string.rep("\0\0\0\255", 4), 2, 2, 1, 0, 0, 0, 0, 0)
  local kind = math.type and math.type(n) .. " " .. math.type(t[1]) or type(n)
  print(table.concat(fields, ","), w, h, n, table.concat(t, " "), kind)')
case $version in
  5.1 | 5.2) expected=$'Skeinrow\t2\t2\t2\t-1 -1 0 0\tnumber' ;;
  *) expected=$'Skeinrow\t2\t2\t2\t-1.0 -1.0 0.0 0.0\tinteger float' ;;
esac
[[ "$answer" == "$expected" ]] || { echo "unexpected answer: $answer"; exit 1; }
echo "luarocks installed $(basename "$rockspec") into a tree and Lua $version requires it"
