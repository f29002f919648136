#include "editor/presets/PresetReader.h"

#include <cmath>
#include <cstring>

bool isPresetExemptParameter (const juce::String& id)
{
    for (auto* exempt : presetExemptIds)
        if (id == exempt)
            return true;

    return false;
}

namespace
{
// Index of the first occurrence of the pattern at or after from, or n when there is none.
size_t find (const char* bytes, size_t n, size_t from, const char* pattern) noexcept
{
    const size_t length = std::strlen (pattern);

    for (size_t i = from; i + length <= n; ++i)
        if (std::memcmp (bytes + i, pattern, length) == 0)
            return i;

    return n;
}

bool startsWithAt (const char* bytes, size_t n, size_t at, const char* pattern) noexcept
{
    const size_t length = std::strlen (pattern);
    return at + length <= n && std::memcmp (bytes + at, pattern, length) == 0;
}
} // namespace

bool isPresetXmlSafe (const char* bytes, size_t n) noexcept
{
    if (bytes == nullptr || n == 0)
        return true;

    if ((juce::int64) n > PresetLimits::maxFileBytes)
        return false;

    int depth = 0;
    size_t i = 0;

    while (i < n)
    {
        if (bytes[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWithAt (bytes, n, i + 1, "!--"))
        {
            const auto end = find (bytes, n, i + 4, "-->");
            if (end == n)
                return true;
            i = end + 3;
        }
        else if (startsWithAt (bytes, n, i + 1, "![CDATA["))
        {
            const auto end = find (bytes, n, i + 9, "]]>");
            if (end == n)
                return true;
            i = end + 3;
        }
        else if (i + 1 < n && bytes[i + 1] == '!')
        {
            // A markup declaration (DOCTYPE, ENTITY, ...): the parser would expand what it declares.
            return false;
        }
        else if (i + 1 < n && bytes[i + 1] == '?')
        {
            const auto end = find (bytes, n, i + 2, ">");
            if (end == n)
                return true;
            i = end + 1;
        }
        else if (i + 1 < n && bytes[i + 1] == '/')
        {
            if (depth > 0)
                --depth;

            const auto end = find (bytes, n, i + 2, ">");
            if (end == n)
                return true;
            i = end + 1;
        }
        else
        {
            // A start tag: its end is the first '>' outside a quoted run.
            size_t j = i + 1;
            char quote = 0;

            for (; j < n; ++j)
            {
                const char c = bytes[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            if (j == n)
                return true;

            if (bytes[j - 1] != '/')
            {
                if (++depth > PresetLimits::maxDepth)
                    return false;
            }

            i = j + 1;
        }
    }

    return true;
}

bool parseFiniteNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    while (p.isDigit()) { ++p; ++digits; }

    if (*p == '.')
    {
        ++p;
        while (p.isDigit()) { ++p; ++digits; }
    }

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;
        while (p.isDigit()) { ++p; ++exponentDigits; }

        if (exponentDigits == 0)
            return false;
    }

    if (! p.isEmpty())
        return false;

    const double parsed = trimmed.getDoubleValue();

    if (! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

juce::ValueTree makeCleanPresetTree (const juce::XmlElement& root, const ParameterValues& current)
{
    // The framework connects each parameter to the last child carrying its id.
    const juce::XmlElement* found[ParamIds::numTreeParameters] {};

    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute ("id"))
            continue;

        const auto id = child->getStringAttribute ("id");

        for (int i = 0; i < ParamIds::numTreeParameters; ++i)
            if (id == ParamIds::treeOrder[i])
                found[i] = child;
    }

    juce::ValueTree clean ("PARAMS");

    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
    {
        const juce::String id (ParamIds::treeOrder[i]);
        double value = (double) current[(size_t) i];

        if (! isPresetExemptParameter (id) && found[i] != nullptr)
        {
            double fromFile = 0.0;

            if (found[i]->hasAttribute ("value") && parseFiniteNumber (found[i]->getStringAttribute ("value"), fromFile))
                value = fromFile;
        }

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        clean.appendChild (param, nullptr);
    }

    return clean;
}

PresetReadResult readPresetText (const juce::String& text, const ParameterValues& current) noexcept
{
    PresetReadResult result;

    try
    {
        if (text.isEmpty())
            return result;

        if (! isPresetXmlSafe (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        {
            result.status = PresetReadResult::Status::rejected;
            return result;
        }

        const auto root = juce::parseXML (text);

        if (root == nullptr)
        {
            result.status = PresetReadResult::Status::unparsable;
            return result;
        }

        result.tree = makeCleanPresetTree (*root, current);
        result.status = PresetReadResult::Status::applied;
    }
    catch (...)
    {
        result = PresetReadResult();
        result.status = PresetReadResult::Status::unparsable;
    }

    return result;
}
