#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Imports a WAV file into a saved Ardour 7 session, onto the start of a track, the way
Ardour records an import: the file copied into the session's audiofiles folder, one
source per channel, a whole-file region, a region of it in the track's playlist (with
no fades, so the first and last samples pass untouched), and the session range set to
the file's length. Ardour 7's Lua has no import outside the editor's window
(Editor:do_import), hence this; the session is opened by Ardour afterwards, which
reads all of it back.

Usage: import-audio.py SESSION.ardour TRACK FILE.wav"""

import pathlib
import shutil
import struct
import sys
import xml.etree.ElementTree as ElementTree

SUPERCLOCK_TICKS_PER_SECOND = 282240000  # Ardour 7's audio time unit


def wav_shape(path):
    """(channels, sample rate, frames) from the RIFF header."""
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path} is no WAV file")
    position, channels, rate, frame_bytes = 12, None, None, None
    while position + 8 <= len(data):
        chunk, size = data[position : position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if chunk == b"fmt ":
            _, channels, rate, _, frame_bytes = struct.unpack_from("<HHIIH", data, position + 8)
        elif chunk == b"data":
            return channels, rate, size // frame_bytes
        position += 8 + size + (size & 1)
    sys.exit(f"{path} has no data chunk")


def main(session_file, track_name, wav):
    tree = ElementTree.parse(session_file)
    root = tree.getroot()
    channels, rate, frames = wav_shape(wav)
    session_rate = int(root.get("sample-rate"))
    if rate != session_rate:
        sys.exit(f"{wav} is at {rate} Hz, the session at {session_rate} Hz")

    # Ardour makes one folder in interchange/ when it creates the session (named after
    # the session's folder) and refuses to open a session with more than one.
    folders = [entry for entry in (session_file.parent / "interchange").iterdir() if entry.is_dir()]
    if len(folders) != 1:
        sys.exit(f"expected one folder in {session_file.parent / 'interchange'}, found {len(folders)}")
    audiofiles = folders[0] / "audiofiles"
    audiofiles.mkdir(exist_ok=True)
    shutil.copyfile(wav, audiofiles / wav.name)

    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    length = f"a{frames * SUPERCLOCK_TICKS_PER_SECOND // rate}"
    sources = [new_id() for _ in range(channels)]
    for channel, source in enumerate(sources):
        ElementTree.SubElement(root.find("Sources"), "Source", {
            "name": wav.name, "type": "audio", "flags": "", "id": source, "channel": str(channel),
            "origin": str(wav), "gain": "1", "natural-position": "a0"})

    region = {"name": wav.stem, "type": "audio", "start": "a0", "length": f"{length}@a0",
              "sync-position": "a0", "channels": str(channels), "envelope-active": "0",
              "fade-in-active": "0", "fade-out-active": "0", "scale-amplitude": "1"}
    for channel, source in enumerate(sources):
        region[f"source-{channel}"] = region[f"master-source-{channel}"] = source
    ElementTree.SubElement(root.find("Regions"), "Region", dict(region, id=new_id(), **{"whole-file": "1"}))

    route = root.find(f"Routes/Route[@name='{track_name}']")
    if route is None:
        sys.exit(f"no track {track_name} in {session_file}")
    playlist = root.find(f"Playlists/Playlist[@id='{route.get('audio-playlist')}']")
    ElementTree.SubElement(playlist, "Region", dict(region, id=new_id(), **{"whole-file": "0"}))

    ElementTree.SubElement(root.find("Locations"), "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": length,
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0"})

    root.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    print(f"imported {wav.name}: {channels} channels, {frames} frames at {rate} Hz")


main(pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3]))
