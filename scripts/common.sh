# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared by the scripts in this folder; source it, do not run it.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VCHORUS_BUILD_DIR:-$repo_root/build}"
artefacts="$build_dir/VChorus_artefacts/Release"
native_arch="$(dpkg --print-architecture)"
# What setup fetches and keeps between runs, outside the checkout.
cache="${VCHORUS_CACHE:-$HOME/.cache/v-chorus}"
# Where setup unpacks the headers of <architecture> that cannot be installed (see setup.sh).
cross_headers_dir() { echo "$cache/$1-dev"; }
# Where scripts/setup.sh links the JUCE 8 tree; CMake looks there unless given JUCE_DIR.
juce_link="$repo_root/.deps/JUCE"

# The cross build's folder for <Debian architecture>.
cross_build_dir() { echo "${VCHORUS_CROSS_BUILD_DIR:-$repo_root/build-$1}"; }

# Switches the calling script to the cross build for <Debian architecture> (arm64 is the
# one there is): its own build folder, CMake's toolchain file, and pkg-config reaching the
# arm64 headers setup unpacked. Sets configure_args for the first configure.
use_cross_build() { # Debian architecture
    case "$1" in
        arm64) ;;
        *) echo "$(basename "$0"): no cross build for '$1' (arm64 is the one there is)" >&2; exit 2 ;;
    esac
    # Its tests compare its render with the native build's.
    configure_args=(-DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/aarch64-linux-gnu.cmake"
                    -DVCHORUS_NATIVE_BUILD_DIR="$build_dir" -DVCHORUS_BUILD_BENCHMARKS=OFF)
    build_dir="$(cross_build_dir "$1")"
    artefacts="$build_dir/VChorus_artefacts/Release"
    export PKG_CONFIG_PATH="$(cross_headers_dir "$1")/usr/lib/aarch64-linux-gnu/pkgconfig"
}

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

# The browser tests' driver, at the version the lock file names (installed again when the
# lock file names another); never a browser of its own.
install_browser_test_driver() {
    local folder="$repo_root/tests/browser" wanted installed
    wanted="$(node -p "require('$folder/package-lock.json').packages['node_modules/playwright-core'].version")"
    installed="$(node -p "require('$folder/node_modules/playwright-core/package.json').version" 2> /dev/null || true)"
    [ "$installed" = "$wanted" ] ||
        (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
}

# JUCE builds its juceaide helper with a nested, otherwise serial, build at configure time.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Runs a named step and remembers its name in `failed` if it fails, so that one run shows
# every failure; report_failures prints them and fails if there were any.
failed=()
run_step() { # name, command...
    local name="$1" start=$SECONDS
    shift
    echo "=== $name"
    "$@" || failed+=("$name")
    echo "=== $name: $((SECONDS - start)) s"
}
report_failures() {
    [ ${#failed[@]} -eq 0 ] && return 0
    printf 'FAILED: %s\n' "${failed[@]}"
    return 1
}
