-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Opens a saved session, replaces the automation lane of one V-Chorus parameter with a
-- straight line from FROM at the session's start to TO at its end (values in the
-- parameter's own units), sets the lane to play, and saves.
-- Usage: ardour7-lua automate.lua HERE DIR NAME FORMAT RANGES ID FROM TO
local here, dir, name, format, range_text, id = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
local from, to = tonumber (arg[7]), tonumber (arg[8])
local common = dofile (here .. "/common.lua")
local ranges, order = common.parse_ranges (range_text)

common.start_engine ()
local session = assert (load_session (dir, name), "cannot open " .. dir)
local _, insert = common.first_chorus (session)
local control = common.control (insert, format, ranges, order, id)

local function internal (plain)
	return format == "lv2" and plain or common.to_normalised (ranges[id], plain)
end

local list = control:alist ()
assert (not list:isnil (), id .. " has no automation lane")
local first, last = session:current_start_sample (), session:current_end_sample ()
list:clear_list ()
list:add (Temporal.timepos_t (first), internal (from), false, false)
list:add (Temporal.timepos_t (last), internal (to), false, false)
control:set_automation_state (ARDOUR.AutoState.Play)
print (string.format ("%s lane: %d points, %s to %s over samples %d..%d", id, list:size (), from, to, first, last))

assert (session:save_state ("", false, false, false, false, false) == 0, "saving failed")
