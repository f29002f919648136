#pragma once

#include "plugin/MeridanChannelProcessor.h"

#include <stdexcept>
#include <string>

// Setting parameters the way a host does, for the linked tests and the benchmarks.
namespace ProcessorSettings
{
inline void setPlain (MeridanChannelProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
        throw std::invalid_argument (std::string ("no parameter with id ") + id);

    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Every stage of the chain switched on at moderate settings.
inline void switchEveryStageOn (MeridanChannelProcessor& p)
{
    setPlain (p, "hpfFreq", 80.0f);
    setPlain (p, "lpfFreq", 12000.0f);
    setPlain (p, "lfGain", 4.0f);
    setPlain (p, "mfGain", 3.0f);
    setPlain (p, "hfGain", -2.0f);
    setPlain (p, "compOn", 1.0f);
    setPlain (p, "compThresh", -20.0f);
    setPlain (p, "compScHpf", 120.0f);
    setPlain (p, "compLookAhead", 2.0f);
    setPlain (p, "bloomMode", 1.0f);
    setPlain (p, "stWidth", 140.0f);
    setPlain (p, "monoMakerHz", 120.0f);
}
} // namespace ProcessorSettings
