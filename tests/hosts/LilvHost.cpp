// SPDX-License-Identifier: AGPL-3.0-or-later
// A second LV2 host, written on Debian's lilv with nothing of JUCE in it, so the LV2
// binary is also heard through a host that shares no code with its wrapper. It is what
// lv2apply (lilv-utils) would be if lv2apply could connect atom ports: it renders a
// 32-bit float WAV through the plug-in, setting parameters on their control ports.
//   lilv-host URI in.wav out.wav [BLOCK] [id=value ...]
// The plug-in is found on LV2_PATH.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Decoded audio with samples interleaved, so frame f of channel c sits at index f * channels + c;
// channels stays 0 until a fmt chunk is seen.
struct Wav
{
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> interleaved;
};

// Copies sizeof (T) bytes through memcpy, so offsets need no alignment, and takes them in host
// byte order; the caller keeps at + sizeof (T) within bytes.
template <typename T>
T readLittle (const std::vector<char>& bytes, size_t at)
{
    T value;
    std::memcpy (&value, bytes.data() + at, sizeof (T));
    return value;
}

// Reads the whole file into memory, so a file that cannot be opened gives no bytes and fails the
// first check; it walks the RIFF chunks, takes the layout from fmt and copies the payload of the
// first data chunk that comes after a 32-bit float fmt.
bool readFloatWav (const std::string& path, Wav& wav)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    bool isFloat = false;
    // Each chunk is an 8-byte header (four-letter id, little 32-bit size) followed by its payload,
    // so the walk stops once fewer than 8 bytes are left for a header.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = readLittle<uint32_t> (bytes, at + 4);
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            // The fmt fields sit after the 8-byte chunk header: format tag at +8, channels at +10,
            // rate at +12, bits per sample at +22.
            const auto format = readLittle<uint16_t> (bytes, at + 8);
            wav.channels = readLittle<uint16_t> (bytes, at + 10);
            wav.sampleRate = (int) readLittle<uint32_t> (bytes, at + 12);
            const auto bits = readLittle<uint16_t> (bytes, at + 22);
            // WAVE_FORMAT_IEEE_FLOAT, or WAVE_FORMAT_EXTENSIBLE, whose sub-format JUCE sets to float for 32 bits.
            isFloat = bits == 32 && (format == 3 || format == 0xfffe);
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0 && isFloat)
        {
            // The declared size is clamped to the bytes actually present and cut to whole floats:
            // a data chunk claiming 1000 bytes with only 802 left after its header gives 200
            // samples.
            wav.interleaved.resize (std::min<size_t> (size, bytes.size() - at - 8) / sizeof (float));
            std::memcpy (wav.interleaved.data(), bytes.data() + at + 8, wav.interleaved.size() * sizeof (float));
            // A data chunk met before any float fmt is stepped over like any other chunk, and the
            // result is still false if the fmt gave no channels.
            return wav.channels > 0;
        }
        // Payloads are padded to an even length, so a 9-byte chunk advances the walk by 8 + 9 + 1
        // = 18 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Writes a 44-byte header and then the samples: the RIFF size is 36 + data, that is 4 for WAVE, 24
// for the fmt chunk and 8 for the data header; every number is written in host byte order.
bool writeFloatWav (const std::string& path, const Wav& wav)
{
    std::ofstream out (path, std::ios::binary);
    const auto put32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    const auto put16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto dataBytes = (uint32_t) (wav.interleaved.size() * sizeof (float));

    out.write ("RIFF", 4);
    put32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (16);
    put16 (3); // IEEE float
    put16 ((uint16_t) wav.channels);
    put32 ((uint32_t) wav.sampleRate);
    // Byte rate and block align for 4-byte samples: 48000 Hz stereo gives 384000 bytes a second
    // and 8 bytes a frame.
    put32 ((uint32_t) (wav.sampleRate * wav.channels * 4));
    put16 ((uint16_t) (wav.channels * 4));
    put16 (32);
    out.write ("data", 4);
    put32 (dataBytes);
    out.write (reinterpret_cast<const char*> (wav.interleaved.data()), dataBytes);
    // The stream state covers both a failed open and any failed write, since a failed stream
    // ignores later writes.
    return (bool) out;
}

/** The host's URID table. */
struct UridMap
{
    // The URI at index i has URID i + 1, so 0 is never handed out.
    std::vector<std::string> uris;

    // Linear search: a URI already present gets its old id back, and a new one is appended, so the
    // first URI mapped becomes 1, the second 2.
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }

    // Gives nullptr for 0 or any id never handed out; the returned pointer belongs to the stored
    // string, and mapping a new URI may move it.
    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& self = *static_cast<UridMap*> (handle);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
};

// Returns 1 so that main can report and exit in one statement.
int fail (const std::string& message)
{
    std::cerr << "lilv-host: " << message << "\n";
    return 1;
}

// Atom buffers: room for what the plug-in says, in 64-bit units for alignment.
constexpr size_t atomBufferBytes = 8192;
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return fail ("usage: lilv-host URI in.wav out.wav [BLOCK] [id=value ...]");

    const std::string uri = argv[1];
    Wav input;
    if (! readFloatWav (argv[2], input))
        return fail (std::string ("cannot read ") + argv[2] + " as a 32-bit float WAV");

    int argument = 4;
    uint32_t blockSize = 512;
    // A fourth argument without '=' is the block size, as in "URI in.wav out.wav 256 gain=0.5";
    // with '=' it is already the first setting and the size stays 512. std::stoul throws on text
    // that is not a number.
    if (argc > 4 && std::strchr (argv[4], '=') == nullptr)
        blockSize = (uint32_t) std::stoul (argv[argument++]);

    std::vector<std::pair<std::string, float>> settings;
    for (; argument < argc; ++argument)
    {
        const std::string setting = argv[argument];
        const auto equals = setting.find ('=');
        if (equals == std::string::npos)
            return fail ("settings are id=value, got " + setting);
        // std::stof throws if the text after '=' is not a number.
        settings.emplace_back (setting.substr (0, equals), std::stof (setting.substr (equals + 1)));
    }

    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    auto* uriNode = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        return fail ("no plug-in " + uri + " on LV2_PATH");

    // The map, the options and the features live on main's stack until after the instance is
    // freed, so the pointers the plug-in keeps from instantiation stay usable for every run.
    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };
    LV2_URID_Unmap unmap { &uridMap, UridMap::unmap };

    const auto sampleRate = (float) input.sampleRate;
    // The last block is shorter than the rest, so the minimum block length is given as 1 and the
    // nominal length as the full block.
    const auto maxBlock = (int32_t) blockSize, minBlock = (int32_t) 1;
    const auto atomInt = map.map (map.handle, LV2_ATOM__Int);
    const auto atomFloat = map.map (map.handle, LV2_ATOM__Float);
    // The host's block and rate facts as LV2 options, closed by an all-zero entry.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // Carries no data: it tells the plug-in that every run length stays between the minimum and
    // maximum given above.
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, input.sampleRate, features);
    if (instance == nullptr)
        return fail ("cannot instantiate " + uri);

    // Connect every port: audio to the block buffers, control ports to their defaults,
    // the atom input to an empty sequence, the atom output to free room.
    auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls (numPorts, 0.0f);
    // Kept in 64-bit units so the buffers are 8-byte aligned as atoms need: 8192 / 8 gives 1024
    // elements. Every atom input shares atomIn and every atom output shares atomOut.
    std::vector<uint64_t> atomIn (atomBufferBytes / 8), atomOut (atomBufferBytes / 8);
    std::vector<uint32_t> atomOutPorts;

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& list = isInput ? audioIn : audioOut;
            list.emplace_back (blockSize);
            lilv_instance_connect_port (instance, index, list.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            // Takes the default declared in the plug-in's data, or 0 when none is declared.
            controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, index, &controls[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            lilv_instance_connect_port (instance, index, isInput ? atomIn.data() : atomOut.data());
            if (! isInput)
                atomOutPorts.push_back (index);
        }
        else
        {
            return fail ("port " + std::to_string (index) + " is of a kind this host does not know");
        }
    }

    // The vectors are sized once and never grow, so the pointers handed over stay valid.
    if (audioIn.size() != 2 || audioOut.size() != 2)
        return fail ("expected a stereo effect");

    // A setting is the value of the control port whose symbol it names.
    for (const auto& [id, value] : settings)
    {
        auto* symbol = lilv_new_string (world, id.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass) || ! lilv_port_is_a (plugin, port, inputClass))
            return fail ("the plug-in has no control input " + id);
        // A later setting for the same symbol overwrites an earlier one, so the last value given
        // wins.
        controls[lilv_port_get_index (plugin, port)] = value;
    }

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    const auto sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
    const auto chunkType = map.map (map.handle, LV2_ATOM__Chunk);
    // Run before each block: the plug-in writes its output atom in place during a run, so atomOut
    // is marked again as a Chunk announcing all the room after its header, and atomIn is forged
    // again as an empty sequence.
    const auto resetSequences = [&]
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        out->type = chunkType;
        out->size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    };
    (void) sequenceType;

    // Samples that do not fill a whole frame are left out: 1001 samples in stereo give 500 frames.
    const auto frames = (int) (input.interleaved.size() / (size_t) input.channels);
    Wav output;
    output.channels = input.channels;
    output.sampleRate = input.sampleRate;
    output.interleaved.resize (input.interleaved.size());

    lilv_instance_activate (instance);
    // Steps through the file a block at a time: 1000 frames with blocks of 512 give one run of 512
    // and one of 488.
    for (int position = 0; position < frames; position += (int) blockSize)
    {
        const auto n = (uint32_t) std::min<int> ((int) blockSize, frames - position);
        for (uint32_t i = 0; i < n; ++i)
            for (size_t channel = 0; channel < 2; ++channel)
                audioIn[channel][i] = input.interleaved[(size_t) (position + (int) i) * (size_t) input.channels + std::min<size_t> (channel, (size_t) input.channels - 1)];

        resetSequences();
        lilv_instance_run (instance, n);

        for (uint32_t i = 0; i < n; ++i)
        {
            const auto at = (size_t) (position + (int) i) * (size_t) input.channels;
            if (input.channels == 1)
                output.interleaved[at] = 0.5f * (audioOut[0][i] + audioOut[1][i]);
            else
                for (size_t channel = 0; channel < 2; ++channel)
                    output.interleaved[at + channel] = audioOut[channel][i];
        }
    }
    // The instance is deactivated before it is freed.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    // The nodes are freed before the world that made them.
    for (auto* node : { audioClass, controlClass, atomClass, inputClass, uriNode })
        lilv_node_free (node);
    lilv_world_free (world);

    // Writing uses only the rendered samples, so it can come after the plug-in and the world are
    // gone.
    if (! writeFloatWav (argv[3], output))
        return fail (std::string ("cannot write ") + argv[3]);

    std::cout << "rendered " << frames << " frames through " << uri << " in blocks of " << blockSize << "\n";
    return 0;
}
