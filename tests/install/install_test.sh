#!/usr/bin/env bash
# cmake --install of a build tree into a fresh prefix: Quarnet.so lands in
# lib/lua/5.1, skeinrow in bin, and each works from there without the build tree. The
# install ends by telling how Lua is pointed at a prefix it does not search.
# Usage: install_test.sh BUILD_DIR LUA51 EXAMPLES_DIR
set -euo pipefail
build=$1 lua51=$2 examples=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

notes=$(cmake --install "$build" --prefix "$prefix" 2>&1 >/dev/null)
cpath=$(sed -n "s/^  export LUA_CPATH='\(.*\)'\$/\1/p" <<<"$notes")
[[ "$cpath" == "$prefix/lib/lua/5.1/?.so;;" ]] || {
  echo "the install does not say how to set LUA_CPATH for $prefix:"; echo "$notes"; exit 1; }
for installed in lib/lua/5.1/Quarnet.so bin/skeinrow; do
  [[ -f "$prefix/$installed" ]] || { echo "missing $installed"; find "$prefix"; exit 1; }
done

# Lua finds the module through the printed folder and nothing else (without the ";;"
# that keeps Lua's own folders, where another Quarnet may be installed).
answer=$(LUA_CPATH="${cpath%;;}" "$lua51" -e '
  local Quarnet = require "Quarnet"
  local w, h, n, t = Quarnet.Skeinrow(string.rep("\0\0\0\255", 4), 2, 2, 1, 0, 0, 0, 0, 0)
  print(w, h, n, table.concat(t, " "))')
[[ "$answer" == $'2\t2\t2\t-1 -1 0 0' ]] || { echo "unexpected answer: $answer"; exit 1; }

# The installed command finds the installed module beside it in the prefix, even
# with LUA_CPATH pointing nowhere, and its answer matches the build tree's.
installed=$(LUA_CPATH="$prefix/none/?.so" "$prefix/bin/skeinrow" --format json "$examples/ring.png")
built=$("$build/skeinrow" --format json "$examples/ring.png")
[[ "$installed" == "$built" && "$installed" =~ \"count\":\ [1-9] ]] || {
  echo "installed: ${installed:0:200}"; echo "built: ${built:0:200}"; exit 1; }
echo "installed module and command work from $prefix"
