-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Shared by the Ardour steps: the engine without an audio server, V-Chorus on a track,
-- and its eight parameters by ID in either format.

local M = {}

-- The dummy backend is not in available_backends(), but it starts, and it needs no
-- audio server or device.
-- With VCHORUS_ARDOUR_BACKEND=JACK it runs on a JACK server instead (the test starts
-- one with its dummy driver): JACK's process thread goes on until the process ends.
function M.start_engine ()
	local backend = os.getenv ("VCHORUS_ARDOUR_BACKEND") or "None (Dummy)"
	assert (AudioEngine:set_backend (backend, "", ""), "no backend " .. backend)
	assert (AudioEngine:start (false) == 0, "the " .. backend .. " backend did not start")
end

-- Lets the engine run a few process cycles, in which the plug-in takes what was sent.
function M.settle ()
	ARDOUR.LuaAPI.wait_for_process_callback (8, 2000)
	ARDOUR.LuaAPI.usleep (100000)
end

-- "rate=0.05:5:0.35 depth=0:1:1 ..." (from the plug-in's parameter table) into
-- { rate = { min, max, skew }, ... } and the IDs in host order.
function M.parse_ranges (text)
	local ranges, order = {}, {}
	for id, lo, hi, skew in text:gmatch ("(%a+)=([-%d.]+):([-%d.]+):([-%d.]+)") do
		ranges[id] = { tonumber (lo), tonumber (hi), tonumber (skew) }
		order[#order + 1] = id
	end
	return ranges, order
end

-- "mix=0.25 voices=6" into { mix = 0.25, voices = 6 } and the IDs in the given order.
function M.parse_values (words)
	local values, order = {}, {}
	for _, word in ipairs (words) do
		local id, value = word:match ("^(%a+)=([-%d.]+)$")
		assert (id, "not id=value: " .. word)
		values[id] = tonumber (value)
		order[#order + 1] = id
	end
	return values, order
end

-- The VST3 shows Ardour normalised values: JUCE's skewed 0..1 of the plain range.
function M.to_normalised (range, plain)
	local lo, hi, skew = range[1], range[2], range[3]
	return ((plain - lo) / (hi - lo)) ^ skew
end

function M.from_normalised (range, normalised)
	local lo, hi, skew = range[1], range[2], range[3]
	return lo + (hi - lo) * normalised ^ (1 / skew)
end

function M.plugin_type (format)
	if format == "vst3" then return ARDOUR.PluginType.VST3 end
	if format == "lv2" then return ARDOUR.PluginType.LV2 end
	error ("format is vst3 or lv2, not " .. tostring (format))
end

-- Both formats' parameters are plug-in controls. The VST3's come in host order and
-- hold normalised values; the LV2's are control ports, named as the parameters are
-- ("Rate"), which hold values in the parameters' own units.
local function control_named (insert, name)
	local automatable = insert:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if control and control:name () == name then
			return control
		end
	end
end

-- The control that automates parameter ID, and a function giving its value in the
-- parameter's own units.
function M.control (insert, format, ranges, order, id)
	if format == "lv2" then
		local name = id:sub (1, 1):upper () .. id:sub (2)
		local control = assert (control_named (insert, name), "no control named " .. name)
		return control, function () return control:get_value () end
	end
	for index, name in ipairs (order) do
		if name == id then
			local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index - 1)
			local control = assert (insert:to_automatable ():automation_control (parameter, false), "no control for " .. id)
			return control, function () return M.from_normalised (ranges[id], control:get_value ()) end
		end
	end
	error ("no parameter " .. id)
end

-- Sets parameter ID to a value in its own units, as a user's knob does.
function M.set (insert, format, ranges, order, id, plain)
	local control = M.control (insert, format, ranges, order, id)
	local value = format == "lv2" and plain or M.to_normalised (ranges[id], plain)
	control:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

function M.first_chorus (session)
	for route in session:get_routes ():iter () do
		local processor = route:nth_plugin (0)
		if not processor:isnil () and processor:name () == "V-Chorus" then
			return route, processor:to_insert ()
		end
	end
	error ("no V-Chorus in the session")
end

return M
