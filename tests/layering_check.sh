#!/usr/bin/env bash
# Logic folders must build and test without a window system: no QtWidgets, no X11/xcb includes.
# Window folders may use QtWidgets, also those that sit inside a logic folder (the shared dialogs,
# the properties bar, the library strip, the recorder's windows, the GIF viewer); only src/platform
# may talk to X11 directly.
set -u
src=${1:?usage: layering_check.sh SRC_DIR}
logic=(common settings crash editor/model editor/render editor/project editor/undo editor/imageops editor/effects
       editor/canvas/view editor/canvas/tools editor/props editor/redact
       library recording media audio gif recognition)
windows_inside=(common/dialogs editor/props/bar library/strip recording/windows gif/viewer)
bad=0
for d in "${logic[@]}"; do
  [ -d "$src/$d" ] || continue
  if grep -rnE '#\s*include\s*[<"](QtWidgets/|Q(Widget|Application|MainWindow|Dialog|MessageBox|SystemTrayIcon|PushButton|Label)\b)' "$src/$d" |
     grep -vE "^$src/($(IFS='|'; echo "${windows_inside[*]}"))/"; then
    echo "error: $d is a logic folder and must not use QtWidgets"; bad=1
  fi
done
# The launcher's folders load no toolkit at all: the quick capture command must start without it.
# The crash reporter's signal-time code may not use it either.
for d in common/base common/png platform/quick capture/quick crash; do
  [ -d "$src/$d" ] || continue
  if grep -rnE '#\s*include\s*[<"](Qt|Q[A-Z])' "$src/$d"; then
    echo "error: $d belongs to the launcher and must not use the toolkit"; bad=1
  fi
done
# Only src/platform talks to the window system: no X11, xcb or xkb headers anywhere else.
for f in $(grep -rlE '#\s*include\s*[<"](xcb/|X11/|xkbcommon/|GL/|EGL/|wayland-)' "$src" | grep -v "^$src/platform/"); do
  echo "error: $f includes window-system headers outside src/platform"; bad=1
done
# The folders form layers: no two folders may reach each other through their includes, directly
# or around a loop, neither as folders (editor/model, editor/render) nor as the subsystems they
# belong to (editor, app). tsort fails on a loop and names the folders on it.
edges=$(cd "$src" && grep -rHoE '^#\s*include\s*"[a-z_/]+/[A-Za-z0-9_]+\.h"' --include='*.cpp' --include='*.h' . |
  sed -E 's#^\./##; s#^([^:]*)/[^/:]*:\s*\#\s*include\s*"(.*)/[^/]*"#\1 \2#' | grep -v '^[^ ]*:' | sort -u)
subsystems=$(printf '%s\n' "$edges" | sed -E 's#^([^/ ]*)[^ ]* ([^/ ]*).*#\1 \2#')
for graph in "$edges" "$subsystems"; do
  graph=$(printf '%s\n' "$graph" | awk '$1 != $2')
  if ! loop=$(printf '%s\n' "$graph" | tsort 2>&1 >/dev/null) || [ -n "$loop" ]; then
    echo "error: the source folders include each other in a loop:"; echo "$loop"; bad=1
  fi
done
[ $bad = 0 ] && echo "layering ok"
exit $bad
