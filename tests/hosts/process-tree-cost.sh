#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What a process and every process it started cost: CPU over a stretch of time, and
# memory. Prints one line per process ("<role>: <value>") and a total, the CPU as a share
# of one core in percent, the memory as PSS in MB (each shared page divided among the
# processes that map it, so the sum is what the tree takes).
# Usage: process-tree-cost.sh cpu PID SECONDS
#        process-tree-cost.sh memory PID
# Processes that this script starts (it may run as a child of PID) are left out.
set -euo pipefail

what="$1"
root="$2"
seconds="${3:-0}"

# The tree below PID, less this script's own processes.
tree()
{
    [ "$1" = "$$" ] && return
    echo "$1"
    local child
    for child in $(cat /proc/"$1"/task/*/children 2> /dev/null); do tree "$child"; done
}

role()
{
    local comm
    comm="$(cat /proc/"$1"/comm 2> /dev/null || echo gone)"
    case "$comm" in
        WebKitWebProces*) echo "WebKit web process" ;;
        WebKitNetworkPr*) echo "WebKit network process" ;;
        *) if [ "$1" = "$root" ]; then echo "the host (plug-in side)"; else echo "the page process"; fi ;;
    esac
}

# pid ticks, for every process of the tree
ticks() { local p; for p in $(tree "$root"); do awk -v p="$p" '{ sub(/.*\) /, ""); print p, $12 + $13 }' /proc/"$p"/stat 2> /dev/null || true; done; }

case "$what" in
    cpu)
        before="$(ticks | sort)"
        sleep "$seconds"
        after="$(ticks | sort)"
        hz="$(getconf CLK_TCK)"
        join <(echo "$before") <(echo "$after") | while read -r pid start end; do
            echo "$(role "$pid")|$(awk -v a="$start" -v b="$end" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')"
        done
        ;;
    memory)
        for p in $(tree "$root"); do
            pss="$(awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2> /dev/null || true)"
            [ -n "$pss" ] && echo "$(role "$p")|$(awk -v k="$pss" 'BEGIN { printf "%.1f", k / 1024 }')"
        done
        ;;
    *) echo "usage: $0 cpu PID SECONDS | memory PID" >&2; exit 2 ;;
esac | awk -F'|' '{ printf "  %-26s %7s\n", $1 ":", $2; total += $2 } END { printf "  %-26s %7.2f\n", "total:", total }'
