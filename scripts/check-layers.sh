#!/usr/bin/env bash
# Fails when a production file includes a header of a library above its own, or a *_local.h of
# another library. The libraries, lowest first (a library may use those below it and its peers):
#   core <- platform (core/platform) <- filesystem <- {net, vm, collision}
#        <- {server, client, renderer, sound, botlib} <- engine
set -euo pipefail
cd "$(dirname "$0")/.."

# Library of a path (a file, or the folder part of an include).
library() {
  case $1 in
    core/platform/*) echo platform ;;
    core/*) echo core ;;
    filesystem/* | net/* | vm/* | collision/* | server/* | client/* | renderer/* | sound/* | botlib/* | engine/*)
      echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

level() {
  case $1 in
    core) echo 0 ;;
    platform) echo 1 ;;
    filesystem) echo 2 ;;
    net | vm | collision) echo 3 ;;
    server | client | renderer | sound | botlib) echo 4 ;;
    engine) echo 5 ;;
  esac
}

status=0
while IFS= read -r file; do
  own=$(library "$file")
  [ -n "$own" ] || continue
  ownLevel=$(level "$own")
  while IFS= read -r include; do
    [ -n "$include" ] || continue
    lib=$(library "$include")
    [ -n "$lib" ] || continue
    if [ "$(level "$lib")" -gt "$ownLevel" ]; then
      echo "$file: includes $include of $lib, a library above $own"
      status=1
    elif [ "$lib" != "$own" ] && [[ $include == *_local.h ]]; then
      echo "$file: includes $include, a private header of $lib"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- core filesystem net vm collision server client renderer sound botlib engine |
         grep -E '\.(cpp|h)$')

if [ "$status" -eq 0 ]; then echo "library layers: one-way"; fi
exit $status
