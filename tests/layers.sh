#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The source folders are layers: the signal path (dsp/) knows nothing of the preset
# store, the editor or the processor, and the preset store (presets/) nothing of the
# editor or the processor; both may use the top's leaf headers (the parameter table, the
# diagnostic line), which include nothing of ours. An #include that reaches upwards fails this check. Prints the include graph
# between folders.
set -euo pipefail
source_dir="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../source" && pwd)}"

# layer_of FILE-OR-INCLUDE: the folder a source file or a quoted include belongs to.
layer_of() { case "$1" in dsp/*) echo dsp ;; presets/*) echo presets ;; editor/*) echo editor ;; *) echo top ;; esac; }

# is_leaf FILE: a header that includes none of our files.
is_leaf() { ! grep -q '^#include "' "$1"; }

# forbidden FROM TO TARGET: whether a file in layer FROM may not include TARGET, in layer TO.
forbidden()
{
    case "$1>$2" in
        "dsp>presets" | "dsp>editor" | "presets>editor") return 0 ;;
        "dsp>top" | "presets>top") ! is_leaf "$3" ;;
        *) return 1 ;;
    esac
}

failures=0
declare -A edges=()
cd "$source_dir"
while IFS= read -r file; do
    from="$(layer_of "${file#./}")"
    while IFS= read -r included; do
        # A bare name is a sibling in the same folder, or a file at the top.
        if [[ "$included" == */* ]]; then target="$included"
        elif [ -e "$(dirname "$file")/$included" ]; then target="$(dirname "${file#./}")/$included"
        elif [ -e "$included" ]; then target="$included"
        else continue; fi # generated (BinaryData.h) or a library's
        to="$(layer_of "$target")"
        [ "$from" = "$to" ] && continue
        edges["$from -> $to"]=1
        if forbidden "$from" "$to" "$target"; then
            echo "FAIL: ${file#./} ($from) includes $included ($to)"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sort)

printf '%s\n' "${!edges[@]}" | sort
[ "$failures" -eq 0 ]
