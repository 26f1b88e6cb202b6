# Shared by the scripts in this folder; source it, do not run it.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VCHORUS_BUILD_DIR:-$repo_root/build}"
artefacts="$build_dir/VChorus_artefacts/Release"
# Where scripts/setup.sh links the JUCE 8 tree; CMake looks there unless given JUCE_DIR.
juce_link="$repo_root/.deps/JUCE"

# Plug-in editors hold a web view, which needs an X display; Xvfb stands in on a headless machine.
# A true-colour screen larger than the editor at twice its size, so screenshots show it whole.
with_display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1200x24" "$@"; fi; }

# A build folder made against another JUCE tree (new fixes make a new tree) cannot be
# reconfigured in place: JUCE's own helper build remembers its source folder. Call
# start_afresh_if_juce_changed before configuring <build folder> and
# remember_juce_tree once it is configured.
juce_tree() { readlink -f "$juce_link" || true; }
start_afresh_if_juce_changed() { # build folder
    if [ -f "$1/.juce-tree" ] && [ "$(cat "$1/.juce-tree")" != "$(juce_tree)" ]; then
        echo "$(basename "$0" .sh): JUCE tree changed, starting $1 afresh"
        rm -rf "$1"
    fi
}
remember_juce_tree() { juce_tree > "$1/.juce-tree"; }

# The browser tests' driver, at the version the lock file names; never a browser of its own.
install_browser_test_driver() {
    [ -d "$repo_root/tests/browser/node_modules/playwright-core" ] ||
        (cd "$repo_root/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
}

# JUCE builds its juceaide helper with a nested, otherwise serial, build at configure time.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Runs a named step and remembers its name in `failed` if it fails, so that one run shows
# every failure; report_failures prints them and fails if there were any.
failed=()
run_step() { # name, command...
    local name="$1"
    shift
    echo "=== $name"
    "$@" || failed+=("$name")
}
report_failures() {
    [ ${#failed[@]} -eq 0 ] && return 0
    printf 'FAILED: %s\n' "${failed[@]}"
    return 1
}
