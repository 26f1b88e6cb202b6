-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Opens a saved session in a process of its own, prints V-Chorus's preset and the eight
-- values Ardour's controls show (id=value, in the parameter's own units), and saves
-- the session again as snapshot SNAPSHOT, so that the state the reopened plug-in
-- gives back can be read from that file.
-- Usage: ardour7-lua reopen-session.lua HERE DIR NAME FORMAT RANGES SNAPSHOT
local here, dir, name, format, range_text, snapshot = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
local common = dofile (here .. "/common.lua")
local ranges, order = common.parse_ranges (range_text)

common.start_engine ()
local session = assert (load_session (dir, name), "cannot open " .. dir)
local _, insert = common.first_chorus (session)
common.settle ()

print ("last preset: " .. insert:plugin (0):last_preset ().label)
for _, id in ipairs (order) do
	local _, get = common.control (insert, format, ranges, order, id)
	print (string.format ("shown %s=%.6g", id, get ()))
end

assert (session:save_state (snapshot, false, false, false, false, false) == 0, "saving failed")
