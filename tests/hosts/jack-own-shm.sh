# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced first thing by the tests that start a JACK server: source jack-own-shm.sh "$0" "$@"
# JACK registers its servers in a table of eight in /dev/shm and frees an entry only for
# a server of the same name, so every server that dies unclean holds its entry until the
# next boot, and once eight have, no JACK server starts on the machine. Where it can (as
# root, with mount namespaces), the test runs with a /dev/shm of its own, which goes
# with it; elsewhere it stops its server cleanly (see its stop function).
if [ "$(id -u)" -eq 0 ] && [ -z "${VCHORUS_OWN_SHM:-}" ] && unshare -m true 2> /dev/null; then
    exec env VCHORUS_OWN_SHM=1 unshare -m bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' bash "$@"
fi
