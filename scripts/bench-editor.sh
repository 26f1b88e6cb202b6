#!/usr/bin/env bash
# What an open, idle editor costs: the Standalone with its page on a (virtual) display,
# nothing touched. Sums the CPU time of the app and every process it started (the page
# process and WebKit's own) over 20 s, after 5 s to settle, and prints it per process
# and in total as a share of one core. Run scripts/build.sh first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${VCHORUS_EDITOR_BENCH_SECONDS:-20}"
standalone="$artefacts/Standalone/V-Chorus"
[ -x "$standalone" ] || { echo "bench-editor: no $standalone; run scripts/build.sh first" >&2; exit 1; }

if [ "${1:-}" != "--on-display" ]; then
    exec env seconds="$seconds" bash -c 'source "$0"; with_display "$1" --on-display' "$repo_root/scripts/common.sh" "$0"
fi

home="$(mktemp -d)"
trap 'kill "$app" 2> /dev/null; rm -rf "$home"' EXIT
HOME="$home" "$standalone" > /dev/null 2>&1 &
app=$!
sleep 5

tree() { echo "$1"; local child; for child in $(cat /proc/"$1"/task/*/children 2> /dev/null); do tree "$child"; done; }
# pid name ticks, for every process of the app's tree
sample() { local p; for p in $(tree "$app"); do [ -r /proc/"$p"/stat ] && awk -v p="$p" '{ sub(/.*\) /, ""); print p, $12 + $13 }' /proc/"$p"/stat | { read -r pid ticks; echo "$pid $(cat /proc/"$p"/comm) $ticks"; }; done; }

before="$(sample | sort)"
sleep "$seconds"
after="$(sample | sort)"
hz="$(getconf CLK_TCK)"

echo "Idle editor (the Standalone, nothing touched), $seconds s, % of one core:"
join <(echo "$before") <(echo "$after") | awk -v s="$seconds" -v hz="$hz" -v app="$app" '
    { share = 100 * ($5 - $3) / hz / s; total += share
      role = ($2 ~ /WebKitWeb/) ? "WebKit web process" : ($2 ~ /WebKitNet/) ? "WebKit network process" : ($1 == app) ? "the app (plug-in side)" : "the page process"
      printf "  %-26s %6.2f\n", role, share }
    END { printf "  %-26s %6.2f\n", "total", total }'
