# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared by the package tests; source it after defining pass and fail.
# lint_package DEB: lintian finds no error or warning, and none of the hardening tags it
# reports only as information: every binary is built with fortified C library calls and
# with relocations bound at load and read-only, as Debian builds its own.
lint_package()
{
    local deb="$1" report
    report="$(lintian --display-info --fail-on error,warning "$deb" 2>&1)" \
        && pass "lintian $(basename "$deb"): no errors or warnings" || fail "lintian $(basename "$deb"): $report"
    local hardening
    hardening="$(grep -E ' hardening-' <<< "$report")"
    [ -z "$hardening" ] && pass "lintian $(basename "$deb"): no hardening tags" || fail "lintian $(basename "$deb"): $hardening"
}
