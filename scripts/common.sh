# Shared by the scripts in this folder; source it, do not run it.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VCHORUS_BUILD_DIR:-$repo_root/build}"
artefacts="$build_dir/VChorus_artefacts/Release"

# Plug-in editors hold a web view, which needs an X display; Xvfb stands in on a headless machine.
# A true-colour screen larger than the editor at twice its size, so screenshots show it whole.
with_display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1200x24" "$@"; fi; }

# JUCE builds its juceaide helper with a nested, otherwise serial, build at configure time.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
