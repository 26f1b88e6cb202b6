// SPDX-License-Identifier: AGPL-3.0-or-later
// vchorus-render: runs an audio file through the built V-Chorus plug-in, loaded from
// its VST3 or LV2 binary the way a host loads it, and writes the result.

#include "PluginLoader.h"
#include "Parameters.h"
#include "Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace
{
constexpr int defaultBlockSize = 512;
// The largest --block accepted; the help text quotes the same bound.
constexpr int maximumBlockSize = 65536;
constexpr double progressAfterSeconds = 5.0;

/** The parameters' IDs and ranges for the help, from the parameter table, four to a line. */
juce::String parameterLines()
{
    // Entries are grouped four per line. The first of each group gets the indent that lines up
    // with the option descriptions and the others a three-space gap; a newline follows every
    // fourth entry and the last. Six parameters give lines of 4 and 2.
    juce::String lines;
    for (size_t i = 0; i < vchorus::parameterCount; ++i)
    {
        const auto& definition = vchorus::parameterTable[i];
        juce::String entry = juce::String (definition.id) + " " + juce::String (definition.minimum) + ".." + juce::String (definition.maximum);
        if (juce::String (definition.unit).isNotEmpty())
            entry << " (" << definition.unit << ")";
        if (definition.isInteger)
            entry << " (whole)";
        lines << (i % 4 == 0 ? "                       " : "   ") << entry << (i % 4 == 3 || i + 1 == vchorus::parameterCount ? "\n" : "");
    }
    return lines;
}

// run replaces @PARAMETERS@ with parameterLines(). The marker sits at the start of the --block
// line, so the inserted lines must end in a newline for that option to keep its own line.
const char* const helpText = R"(Usage: vchorus-render [options] in.wav out.wav
       vchorus-render --make-demo out.wav
       vchorus-render [--format F] [--plugin P] --list-presets

Runs an audio file through V-Chorus, loaded from its plug-in binary as a host
loads it, and writes a 32-bit float WAV at the input's sample rate, channel count
and length. A mono input feeds both inputs of the stereo plug-in. The output is
the plug-in's stereo, whatever the input; --mono folds it to one channel (the mean
of the two). Inputs: WAV or AIFF, mono or stereo.

Options:
  --preset NAME      start from this preset (a name as the preset list shows it,
                     e.g. Lush; --list-presets prints them)
  --param ID=VALUE   set a parameter, in its own units, after the preset; repeat
                     for more. IDs and ranges:
@PARAMETERS@  --block N          process in blocks of N samples (1..65536, default 512)
  --mono             write one channel, the mean of the plug-in's two
  --format F         vst3 (default) or lv2
  --plugin PATH      the plug-in bundle to load (V-Chorus.vst3 or V-Chorus.lv2)
  --list-presets     print the plug-in's presets and exit
  --make-demo OUT    write a 6-second phrase of plucked chords (48 kHz stereo) to
                     OUT, to hear the chorus on
  -h, --help         print this help

Which plug-in: --plugin if given; otherwise, while this program runs from its
build folder, the bundle built with it; otherwise the first installed one of
~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3 (for LV2: ~/.lv2, /usr/lib/lv2,
/usr/local/lib/lv2). The bundle chosen is the one that runs, even when another
copy is installed in ~/.lv2; its path is printed on standard error.
Presets come from the plug-in's program list; for LV2 that is the factory bank.

The output never replaces the input; it is written to a temporary file beside the
output and moved into place only when complete. Exit status: 0 on success, 1 on
an error (message on standard error), 2 on a malformed command line.
)";

// Thrown anywhere below and caught only in main, which prints message and exits with exitCode: 1
// for an error, 2 for a malformed command line.
struct Failure
{
    juce::String message;
    int exitCode = 1;
};

struct Options
{
    juce::String preset;
    // Each --param in order of appearance; a repeated ID is applied again later, so the last
    // setting wins.
    std::vector<std::pair<juce::String, float>> parameters;
    int blockSize = defaultBlockSize;
    juce::String format { "vst3" };
    juce::String pluginPath;
    juce::String demoOutput;
    bool listPresets = false;
    bool mono = false;
    bool help = false;
    // Everything that is not an option, including a lone "-"; render needs exactly two.
    juce::StringArray files;
};

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Consumes the next argument by advancing i, so the loop skips it. An option at the very
        // end throws with exit status 2.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value", 2 };
            return args[++i];
        };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--param")
        {
            juce::String id;
            float number = 0.0f;
            // A bad --param value takes the default exit status 1, not 2.
            if (auto error = vchorus::render::parseParameterSetting (value(), id, number); error.isNotEmpty())
                throw Failure { error };
            options.parameters.emplace_back (id, number);
        }
        else if (arg == "--block")
        {
            const auto text = value();
            // Digits only and at most six of them keep getIntValue from overflowing; the range
            // test then admits 1..65536, so "0", "-4" and "100000" are rejected.
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6 || ! juce::isPositiveAndNotGreaterThan (text.getIntValue(), maximumBlockSize) || text.getIntValue() == 0)
                throw Failure { "--block takes a whole number from 1 to " + juce::String (maximumBlockSize) + ", got \"" + text + "\"" };
            options.blockSize = text.getIntValue();
        }
        else if (arg == "--format")
        {
            options.format = value().toLowerCase();
            if (options.format != "vst3" && options.format != "lv2")
                throw Failure { "--format is vst3 or lv2, got \"" + options.format + "\"" };
        }
        else if (arg == "--plugin")
            options.pluginPath = value();
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--mono")
            options.mono = true;
        else if (arg == "--make-demo")
            options.demoOutput = value();
        else if (arg.startsWith ("-") && arg != "-")
            throw Failure { "unknown option " + arg + " (see --help)", 2 };
        else
            options.files.add (arg);
    }

    return options;
}

// A relative path is resolved against the current directory; an absolute one is kept as given.
juce::File absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa{}, sb{};
    // Device and inode identify the file itself, so a hard or symbolic link to the input counts as
    // the same file. A path that does not exist yet, as a new output usually is, yields false.
    if (stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/** Where the plug-in may be, in the order tried. The bundle built beside this program
    comes first, but only while the program runs from its build folder: an installed
    copy never looks into a build tree. Then the user's plug-in folder, then the system's
    (the one beside this program's prefix first: /usr/bin goes with /usr/lib). */
std::vector<juce::File> pluginCandidates (bool lv2)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const juce::String folder { lv2 ? "lv2" : "vst3" };
    const juce::String bundle { lv2 ? "V-Chorus.lv2" : "V-Chorus.vst3" };

    std::vector<juce::File> candidates;
    const auto add = [&] (const juce::File& file)
    {
        // Skips duplicates: a program in /usr/bin yields /usr/lib/vst3/V-Chorus.vst3, which the
        // fixed prefixes would add again.
        if (std::find (candidates.begin(), candidates.end(), file) == candidates.end())
            candidates.push_back (file);
    };

    // The build-tree bundle is a candidate only when the executable's folder equals
    // VCHORUS_RENDER_BUILD_DIR exactly.
    if (program.getParentDirectory() == juce::File (VCHORUS_RENDER_BUILD_DIR))
        add (juce::File (lv2 ? VCHORUS_LV2_PATH : VCHORUS_VST3_PATH));

    add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("." + folder).getChildFile (bundle));
    add (program.getParentDirectory().getSiblingFile ("lib").getChildFile (folder).getChildFile (bundle));
    for (const auto* prefix : { "/usr/lib", "/usr/local/lib" })
        add (juce::File (prefix).getChildFile (folder).getChildFile (bundle));

    return candidates;
}

juce::File choosePlugin (const Options& options)
{
    const auto lv2 = options.format == "lv2";

    // An explicit --plugin either works or fails alone; the search below is never a fallback. A
    // bundle is a directory, so a plain file is refused.
    if (options.pluginPath.isNotEmpty())
    {
        const auto chosen = absolute (options.pluginPath);
        if (! chosen.isDirectory())
            throw Failure { "no plug-in bundle at " + chosen.getFullPathName() };
        return chosen;
    }

    const auto candidates = pluginCandidates (lv2);
    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;

    juce::StringArray tried;
    for (const auto& candidate : candidates)
        tried.add (candidate.getFullPathName());
    throw Failure { "found no V-Chorus plug-in in " + tried.joinIntoString (", ") + " (pass --plugin)" };
}

/** Sets an environment variable for the life of this object. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        // The old value is copied into a std::string before setenv, since the pointer getenv
        // returned need not stay valid afterwards.
        if (const auto* old = getenv (name))
            previous = old;
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        // Restores the prior state: the old value if there was one, otherwise the variable is
        // removed rather than left empty.
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    // Only the pointer is kept, so the string must outlive this object; the one caller passes a
    // literal.
    const char* name;
    std::optional<std::string> previous;
};

/** Sends this process's standard error to /dev/null for the life of this object. */
class ScopedSilentStderr
{
public:
    // The original stderr is duplicated first so the destructor can put it back.
    ScopedSilentStderr() : saved (dup (STDERR_FILENO))
    {
        if (const auto devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
        {
            dup2 (devNull, STDERR_FILENO);
            close (devNull);
        }
    }

    // Also runs during stack unwinding, so when the load throws, the message main prints reaches
    // the real stderr.
    ~ScopedSilentStderr()
    {
        if (saved >= 0)
        {
            dup2 (saved, STDERR_FILENO);
            close (saved);
        }
    }

private:
    int saved;
};

struct HostedPlugin
{
    // Members are destroyed in reverse order, so the instance is released before the loader whose
    // format manager created it.
    std::unique_ptr<vchorus::host::PluginLoader> loader;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

HostedPlugin loadPlugin (const Options& options, double sampleRate, int blockSize)
{
    const auto bundle = choosePlugin (options);
    // Printed before loading, so the chosen path is on record even when the load fails.
    std::cerr << "vchorus-render: plug-in " << bundle.getFullPathName() << "\n";
    HostedPlugin hosted;

    if (options.format == "lv2")
    {
        // JUCE's LV2 host scans ~/.lv2 when it starts, and lilv then ignores every other
        // bundle with the same plug-in URI. So that the bundle chosen is the one that
        // runs, the scan sees an empty home; the plug-in itself later sees the real one.
        {
            // TemporaryFile only names a unique path. The directory is created here and removed
            // before HOME is restored at the closing brace.
            juce::TemporaryFile emptyHome;
            emptyHome.getFile().createDirectory();
            const ScopedEnvironment home ("HOME", emptyHome.getFile().getFullPathName());
            // Constructed while HOME points at the empty folder, since constructing the format
            // manager is when ~/.lv2 is scanned.
            hosted.loader = std::make_unique<vchorus::host::PluginLoader>();
            emptyHome.getFile().deleteRecursively();
        }

        // lilv first tries the bundle path as a URI and complains on standard error
        // before it finds the bundle; a real failure is reported below instead.
        const ScopedSilentStderr quiet;
        // Loaded after HOME is restored, so the plug-in sees the real home.
        auto loaded = hosted.loader->load ("LV2", bundle.getFullPathName(), sampleRate, blockSize);
        hosted.instance = std::move (loaded.instance);
        // Only the instance is kept; when it is null, the loader's error text gives the reason.
        if (hosted.instance == nullptr)
            throw Failure { "cannot load " + bundle.getFullPathName() + ": " + loaded.error };
        return hosted;
    }

    hosted.loader = std::make_unique<vchorus::host::PluginLoader>();
    auto loaded = hosted.loader->load ("VST3", bundle.getFullPathName(), sampleRate, blockSize);
    hosted.instance = std::move (loaded.instance);
    if (hosted.instance == nullptr)
        throw Failure { "cannot load " + bundle.getFullPathName() + ": " + loaded.error };
    return hosted;
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
{
    if (! file.existsAsFile())
        throw Failure { "no input file " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "cannot read " + file.getFullPathName() + " as audio (WAV or AIFF expected)" };

    // Only one or two channels map onto the plug-in's stereo input.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { file.getFullPathName() + " has " + juce::String (reader->numChannels) + " channels; V-Chorus takes mono or stereo" };

    // AudioBuffer counts samples as int, and the whole file is read into one buffer, so a longer
    // file is refused up front.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw Failure { file.getFullPathName() + " is too long to render in one piece" };

    return reader;
}

/** Redraws one line on standard error, for files long enough to wait for: every
    percent on a terminal, every tenth in a log. */
class ProgressBar
{
public:
    // Outside a terminal, ten-percent steps cap the redraws at eleven; a terminal redraws every
    // percent.
    explicit ProgressBar (bool isShown) : shown (isShown), step (isatty (STDERR_FILENO) ? 1 : 10) {}

    void update (double fraction)
    {
        // Truncated, then rounded down to a multiple of step: 0.537 gives 53 on a terminal and 50
        // otherwise. A redraw happens only when that number changes.
        const auto percent = (int) (fraction * 100.0) / step * step;
        if (! shown || percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-') << "] " << percent << "%" << std::flush;
        // The final redraw at 100% ends the line, so later messages start on a line of their own.
        if (percent >= 100)
            std::cerr << "\n";
    }

private:
    bool shown;
    int step;
    int lastPercent = -1;
};

int listPresets (const Options& options)
{
    // Loaded at a fixed 48 kHz and the default block size, since there is no input file to take a
    // rate from; only the program names are read.
    auto plugin = loadPlugin (options, 48000.0, defaultBlockSize);
    for (int i = 0; i < plugin.instance->getNumPrograms(); ++i)
        std::cout << plugin.instance->getProgramName (i) << "\n";
    return 0;
}

int makeDemo (const Options& options)
{
    constexpr double demoSampleRate = 48000.0;
    const auto output = absolute (options.demoOutput);
    const auto phrase = vchorus::render::makeDemoPhrase (demoSampleRate);

    // The phrase is written to a temporary file beside the output and moved over it only after a
    // complete write. On failure the temporary is removed when it goes out of scope, and any old
    // output is left as it was.
    juce::TemporaryFile temporary (output);
    if (auto error = vchorus::render::writeFloatWav (temporary.getFile(), phrase, demoSampleRate); error.isNotEmpty())
        throw Failure { error };
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + output.getFullPathName() };

    std::cout << output.getFullPathName() << "\n";
    return 0;
}

int render (const Options& options)
{
    if (options.files.size() != 2)
        throw Failure { "expected an input and an output file (see --help)", 2 };

    const auto inputFile = absolute (options.files[0]);
    const auto outputFile = absolute (options.files[1]);

    // The path comparison catches the same spelling and isSameFile catches links. Either way the
    // run stops before anything is read.
    if (inputFile == outputFile || isSameFile (inputFile, outputFile))
        throw Failure { "the output " + outputFile.getFullPathName() + " is the input; choose another output file" };

    auto reader = openInput (inputFile);
    const auto sampleRate = reader->sampleRate;
    const auto numSamples = (int) reader->lengthInSamples;

    // Find out now, not after the render, whether the output can be written.
    juce::TemporaryFile temporary (outputFile);
    {
        // Opening the temporary file now proves the output folder is writable, before reading and
        // rendering. The stream closes at the brace, leaving an empty file that writeFloatWav
        // truncates.
        juce::FileOutputStream probe (temporary.getFile());
        if (probe.failedToOpen())
            throw Failure { "cannot write " + outputFile.getFullPathName() + ": " + probe.getStatus().getErrorMessage() };
    }

    juce::AudioBuffer<float> input ((int) reader->numChannels, numSamples);
    if (! reader->read (&input, 0, numSamples, 0, true, true))
        throw Failure { "reading " + inputFile.getFullPathName() + " failed" };
    // The reader is closed before the plug-in loads, because the samples are already in memory.
    reader.reset();

    // Loaded at the input's own sample rate, so the output matches it.
    auto plugin = loadPlugin (options, sampleRate, options.blockSize);
    auto& instance = plugin.instance;

    // The preset goes first, so each --param setting overrides the preset's value.
    if (options.preset.isNotEmpty())
        if (auto error = vchorus::render::selectPreset (*instance, options.preset); error.isNotEmpty())
            throw Failure { error };

    for (const auto& [id, value] : options.parameters)
        if (auto error = vchorus::render::setParameter (*instance, id, value); error.isNotEmpty())
            throw Failure { error };

    // Used for the progress threshold and the speed report: 480000 samples at 48 kHz is 10 s.
    const auto seconds = numSamples / sampleRate;
    ProgressBar progress (seconds > progressAfterSeconds);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Prepared for options.blockSize, the largest block fixedBlocks returns, which process
    // requires.
    instance->prepareToPlay (sampleRate, options.blockSize);
    const auto output = vchorus::render::process (*instance, input, vchorus::render::fixedBlocks (options.blockSize), [&] (double done) { progress.update (done); },
                                                  options.mono ? vchorus::render::Output::mono : vchorus::render::Output::stereo);
    instance->releaseResources();
    // The timing covers preparation, processing and release, not reading or writing files.
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (auto error = vchorus::render::writeFloatWav (temporary.getFile(), output, sampleRate); error.isNotEmpty())
        throw Failure { error };
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + outputFile.getFullPathName() };

    // The real-time factor is audio seconds over elapsed seconds, so 10 s rendered in 2 s prints
    // 5.0x. A zero elapsed time prints 0.0 instead of dividing by zero.
    std::cerr << "vchorus-render: " << juce::String (seconds, 2) << " s of " << juce::String (input.getNumChannels() == 1 ? "mono" : "stereo")
              << " audio at " << juce::String (sampleRate, 0) << " Hz in " << juce::String (elapsed, 2) << " s ("
              << juce::String (elapsed > 0.0 ? seconds / elapsed : 0.0, 1) << "x real time) -> " << outputFile.getFullPathName() << "\n";
    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    // Help wins over everything, then --make-demo, then --list-presets, and only then a render.
    // Input files given alongside --make-demo are therefore ignored.
    if (options.help)
    {
        std::cout << juce::String (helpText).replace ("@PARAMETERS@", parameterLines());
        return 0;
    }

    if (options.demoOutput.isNotEmpty())
        return makeDemo (options);

    if (options.listPresets)
        return listPresets (options);

    return render (options);
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    // argv[0], the program's own path, is skipped; each argument is decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // result is set inside the block, so the JUCE initialiser's scope closes and JUCE shuts down
    // before main returns.
    int result = 0;
    {
        // Hosted plug-ins expect a message manager, as they have inside a host.
        juce::ScopedJuceInitialiser_GUI juce;
        try
        {
            result = run (args);
        }
        catch (const Failure& failure)
        {
            std::cerr << "vchorus-render: error: " << failure.message << "\n";
            result = failure.exitCode;
        }
    }
    return result;
}
