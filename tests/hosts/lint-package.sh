# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared by the package tests; source it after defining pass and fail.
# lint_package DEB: lintian finds no error or warning, and none of the hardening tags it
# reports only as information: every binary is built with fortified C library calls and
# with relocations bound at load and read-only, as Debian builds its own. The app's
# desktop entry and AppStream metadata pass their own validators, the metadata together
# with the entry and icons it refers to.
lint_package()
{
    local deb="$1" name report
    name="$(basename "$deb")"
    report="$(lintian --display-info --fail-on error,warning "$deb" 2>&1)" \
        && pass "lintian $name: no errors or warnings" || fail "lintian $name: $report"
    local hardening
    hardening="$(grep -E ' hardening-' <<< "$report")"
    [ -z "$hardening" ] && pass "lintian $name: no hardening tags" || fail "lintian $name: $hardening"

    local tree
    tree="$(mktemp -d)"
    dpkg-deb -x "$deb" "$tree"
    local entries=("$tree"/usr/share/applications/*.desktop)
    report="$(desktop-file-validate "${entries[@]}" 2>&1)" && [ -z "$report" ] \
        && pass "desktop-file-validate: $(basename "${entries[0]}") is clean" || fail "desktop-file-validate: $report"
    report="$(appstreamcli validate-tree --no-net --explain "$tree" 2>&1)" \
        && pass "appstreamcli validate-tree: the metadata, entry and icons are valid" || fail "appstreamcli validate-tree: $report"
    rm -rf "$tree"
}
