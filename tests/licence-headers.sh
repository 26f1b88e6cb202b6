#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every source and build file of the project names its licence where it starts, and the
# licence's full text is at the top of the tree.
# Usage: licence-headers.sh <source root>
set -uo pipefail
cd "$1" || exit 2

grep -q "GNU AFFERO GENERAL PUBLIC LICENSE" LICENSE && grep -q "Version 3, 19 November 2007" LICENSE \
    || { echo "FAIL: LICENSE does not hold the AGPL-3's text"; exit 1; }

if [ -d .git ] || [ -f .git ]; then
    files="$(git ls-files)"
else
    files="$(find . -path ./build -prune -o -path ./.deps -prune -o -path '*/node_modules' -prune -o -type f -print | sed 's|^\./||')"
fi

missing=()
checked=0
while IFS= read -r file; do
    case "$file" in
        */reference/*) continue ;;
        *.cpp | *.h | *.js | *.mjs | *.html | *.sh | *.cmake | CMakeLists.txt | */CMakeLists.txt | *.py | *.lua | .ci/run) ;;
        *) continue ;;
    esac
    checked=$((checked + 1))
    head -n 3 "$file" | grep -q "SPDX-License-Identifier: AGPL-3.0-or-later" || missing+=("$file")
done <<< "$files"

if [ ${#missing[@]} -gt 0 ]; then
    printf 'FAIL: no SPDX line in the first lines of %s\n' "${missing[@]}"
    exit 1
fi
echo "ok: all $checked source and build files name AGPL-3.0-or-later"
