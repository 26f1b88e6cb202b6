-- SPDX-License-Identifier: AGPL-3.0-or-later
-- A new session at 48 kHz with one stereo track, V-Chorus inserted on it in the given
-- format, a factory preset loaded through Ardour's preset list, then parameters set
-- in their own units; saved. Prints what Ardour reports at each step.
-- Usage: ardour7-lua make-session.lua HERE DIR NAME FORMAT PRESET|- RANGES [id=value ...]
local here, dir, name, format, preset_name, range_text = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
local common = dofile (here .. "/common.lua")
local ranges, order = common.parse_ranges (range_text)
local values, value_order = common.parse_values ({ table.unpack (arg, 7) })

common.start_engine ()
local session = assert (create_session (dir, name, 48000), "no session")

-- A stereo track, or a mono one (one input, two outputs) with VCHORUS_TRACK_INPUTS=1.
local inputs = tonumber (os.getenv ("VCHORUS_TRACK_INPUTS") or "2")
local track = session:new_audio_track (inputs, 2, nil, 1, "Chorus", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local processor = ARDOUR.LuaAPI.new_plugin (session, "V-Chorus", common.plugin_type (format), "")
assert (not processor:isnil (), "Ardour has no " .. format .. " V-Chorus")
assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "inserting V-Chorus failed")
local insert = processor:to_insert ()
local plugin = insert:plugin (0)
common.settle ()

-- What Ardour's controls show: right after inserting, after the preset, after the values.
local function show (stage)
	for _, id in ipairs (order) do
		local _, get = common.control (insert, format, ranges, order, id)
		print (string.format ("%s %s=%.6g", stage, id, get ()))
	end
end
show ("inserted")

-- Ardour lists the VST3's programs and the LV2's presets alike; a PresetRecord
-- from the list loads either. "-" loads none.
if preset_name ~= "-" then
	local record = plugin:preset_by_label (preset_name)
	assert (record, "Ardour lists no preset " .. preset_name)
	print (string.format ("preset %s: %s", preset_name, record.uri))
	assert (plugin:load_preset (record), "load_preset refused " .. preset_name)
	print ("last preset: " .. plugin:last_preset ().label)
	-- The VST3 takes a program in its next process cycle and then tells Ardour the new
	-- values; a value set before that would be overwritten.
	common.settle ()
	show ("preset")
end

for _, id in ipairs (value_order) do
	common.set (insert, format, ranges, order, id, values[id])
end
common.settle ()
show ("set")

assert (session:save_state ("", false, false, false, false, false) == 0, "saving failed")
print ("saved " .. dir)
