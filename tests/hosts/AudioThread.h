// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vchorus::host
{
/** Audio on a thread of its own for as long as it lives, at about the pace of a real
    device: the host's audio thread, which goes on while editors come and go. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instanceToRun) : instance (instanceToRun)
    {
        instance.prepareToPlay (48000.0, 512);
        thread = std::thread ([this]
                              {
                                  juce::AudioBuffer<float> block (2, 512);
                                  juce::MidiBuffer midi;
                                  while (! stop.load())
                                  {
                                      block.clear();
                                      instance.processBlock (block, midi);
                                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                  }
                              });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        instance.releaseResources();
    }

private:
    juce::AudioPluginInstance& instance;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace vchorus::host
