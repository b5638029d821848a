#!/usr/bin/env bash
# Logic folders must build and test without a window system: no QtWidgets, no X11/xcb includes.
# Window folders may use QtWidgets; only src/platform may talk to X11 directly.
set -u
src=${1:?usage: layering_check.sh SRC_DIR}
logic=(common app/core editor/model editor/render editor/project editor/undo gif recognition updater)
bad=0
for d in "${logic[@]}"; do
  [ -d "$src/$d" ] || continue
  if grep -rnE '#\s*include\s*[<"](QtWidgets/|Q(Widget|Application|MainWindow|Dialog|MessageBox|SystemTrayIcon|PushButton|Label)\b)' "$src/$d"; then
    echo "error: $d is a logic folder and must not use QtWidgets"; bad=1
  fi
done
# The launcher's folders load no toolkit at all: the quick capture command must start without it.
for d in common/png platform/quick capture/quick; do
  [ -d "$src/$d" ] || continue
  if grep -rnE '#\s*include\s*[<"](Qt|Q[A-Z])' "$src/$d"; then
    echo "error: $d belongs to the launcher and must not use the toolkit"; bad=1
  fi
done
for f in $(grep -rlE '#\s*include\s*[<"](xcb/|X11/)' "$src" | grep -v "^$src/platform/"); do
  echo "error: $f includes X11/xcb headers outside src/platform"; bad=1
done
[ $bad = 0 ] && echo "layering ok"
exit $bad
