#!/usr/bin/env bash
# luarocks make of the project's rockspec into a fresh tree, offline, from a copy
# of the sources; then lua5.1 requires the module from that tree.
# Usage: luarocks_test.sh LUAROCKS LUA51 SOURCE_DIR
set -euo pipefail
luarocks=$1 lua51=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
tar -C "$source" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$work/src" -xf -
rockspec=$(cd "$work/src" && ls rockspecs/quarnet-*-1.rockspec)
(
  cd "$work/src"
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
  export HOME="$work/home"  # no user configuration, no cache
  "$luarocks" --lua-version 5.1 make --tree "$work/tree" "$rockspec"
) >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }

module="$work/tree/lib/lua/5.1/Quarnet.so"
[[ -f "$module" ]] || { echo "no $module"; find "$work/tree"; exit 1; }
answer=$(LUA_CPATH="$work/tree/lib/lua/5.1/?.so" "$lua51" -e '
  local Quarnet = require "Quarnet"
  local fields = {}
  for k in pairs(Quarnet) do fields[#fields + 1] = k end
  local w, h, n, t = Quarnet.Skeinrow(string.rep("\0\0\0\255", 4), 2, 2, 1, 0, 0, 0, 0, 0)
  print(table.concat(fields, ","), w, h, n, table.concat(t, " "))')
[[ "$answer" == $'Skeinrow\t2\t2\t2\t-1 -1 0 0' ]] || { echo "unexpected answer: $answer"; exit 1; }
echo "luarocks installed $(basename "$rockspec") into a tree and Lua 5.1 requires it"
