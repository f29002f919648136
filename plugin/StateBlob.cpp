#include "plugin/StateBlob.h"
#include "engine/ParameterIds.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The marker bytes of the framework's var stream form.
enum VarMarker : uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

// A read position over the caller's bytes that behaves like juce::MemoryInputStream under the
// framework's readers: reading at the end yields 0 and consumes nothing, a short read consumes
// what is left.
class BlobCursor
{
public:
    BlobCursor (const uint8_t* bytes, size_t numBytes) noexcept : data (bytes), size (numBytes) {}

    size_t remaining() const noexcept { return size - position; }
    size_t getPosition() const noexcept { return position; }

    uint8_t readByte() noexcept { return position < size ? data[position++] : 0; }

    void skip (uint64_t numBytes) noexcept
    {
        position += (size_t) std::min<uint64_t> (numBytes, remaining());
    }

    // InputStream::readString: bytes up to and including a zero byte, or to the end. The
    // framework's String is empty exactly when the first byte is zero (or there is none).
    bool readStringIsEmpty() noexcept
    {
        const uint8_t first = readByte();

        if (first == 0)
            return true;

        const void* terminator = std::memchr (data + position, 0, remaining());
        position = terminator != nullptr
                       ? (size_t) (static_cast<const uint8_t*> (terminator) - data) + 1
                       : size;
        return false;
    }

    // InputStream::readCompressedInt. Returns false for forms the writer never produces and the
    // framework reads ambiguously: a length byte over 4 (read as 0 after an assertion), and the
    // negated most negative integer (undefined in the framework's reader).
    bool readCompressedInt (int32_t& value) noexcept
    {
        const uint8_t sizeByte = readByte();
        value = 0;

        if (sizeByte == 0)
            return true;

        const size_t numBytes = sizeByte & 0x7f;

        if (numBytes > 4)
            return false;

        if (remaining() < numBytes)
        {
            // The framework's short read yields 0 after consuming what was there.
            skip (remaining());
            return true;
        }

        uint32_t raw = 0;
        for (size_t i = 0; i < numBytes; ++i)
            raw |= (uint32_t) data[position + i] << (8 * i);

        position += numBytes;

        if ((sizeByte & 0x80) != 0)
        {
            if (raw == 0x80000000u)
                return false;

            raw = 0u - raw;
        }

        std::memcpy (&value, &raw, sizeof (value));
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// var::readFromStream, walked without recursion. Array values nest at most maxArrayNesting
// deep; an array may not claim more elements than bytes are left, and every element must start
// before the end (each takes at least one byte), so the reader never loops over a made-up count.
bool walkValue (BlobCursor& in) noexcept
{
    int32_t pendingElements[StateLimits::maxArrayNesting];
    int depth = 0;

    for (;;)
    {
        int32_t numBytes = 0;

        if (! in.readCompressedInt (numBytes))
            return false;

        if (numBytes > 0)
        {
            const uint64_t payload = (uint64_t) numBytes - 1;

            switch (in.readByte())
            {
                case markerInt:       in.skip (4); break;
                case markerInt64:     in.skip (8); break;
                case markerDouble:    in.skip (8); break;
                case markerBoolTrue:  break;
                case markerBoolFalse: break;
                case markerString:    in.skip (payload); break;

                case markerBinary:
                    // The reader allocates the claimed size before reading.
                    if (payload > in.remaining())
                        return false;

                    in.skip (payload);
                    break;

                case markerArray:
                {
                    int32_t count = 0;

                    if (! in.readCompressedInt (count))
                        return false;

                    // A count of zero or below reads as an empty array.
                    if (count > 0)
                    {
                        if ((uint64_t) count > in.remaining() || depth == StateLimits::maxArrayNesting)
                            return false;

                        pendingElements[depth++] = count;
                    }
                    break;
                }

                default:
                    // Unknown marker: the reader skips the rest of the declared size.
                    in.skip (payload);
                    break;
            }
        }

        // Move on to the next array element, or finish.
        for (;;)
        {
            if (depth == 0)
                return true;

            if (pendingElements[depth - 1] == 0)
            {
                --depth;
                continue;
            }

            --pendingElements[depth - 1];

            if (in.remaining() == 0)
                return false;

            break;
        }
    }
}

} // namespace

StateBlobWalk walkStateBlob (const void* data, juce::int64 size) noexcept
{
    StateBlobWalk walk;

    if (data == nullptr || size <= 0 || size > StateLimits::maxBytes)
        return walk;

    BlobCursor in (static_cast<const uint8_t*> (data), (size_t) size);

    // Children still to read at each level; the root level holds the root alone.
    int32_t pendingChildren[StateLimits::maxLevels + 1];
    int levels = 1;
    pendingChildren[0] = 1;
    int totalProperties = 0;

    for (;;)
    {
        if (levels == 0)
        {
            walk.accepted = walk.nodes > 0;
            walk.bytesRead = (juce::int64) in.getPosition();
            return walk;
        }

        if (pendingChildren[levels - 1] == 0)
        {
            --levels;
            continue;
        }

        --pendingChildren[levels - 1];

        if (levels > StateLimits::maxLevels || in.remaining() == 0)
            return walk;

        if (in.readStringIsEmpty())
            return walk;

        if (++walk.nodes > StateLimits::maxNodes)
            return walk;

        int32_t numProperties = 0;

        if (! in.readCompressedInt (numProperties) || numProperties < 0
            || numProperties > StateLimits::maxProperties)
            return walk;

        totalProperties += numProperties;

        if (totalProperties > StateLimits::maxTotalProperties)
            return walk;

        for (int32_t i = 0; i < numProperties; ++i)
        {
            // The reader skips the value of a property with an empty name, which would put it
            // out of step with this walk.
            if (in.remaining() == 0 || in.readStringIsEmpty() || ! walkValue (in))
                return walk;
        }

        int32_t numChildren = 0;

        if (! in.readCompressedInt (numChildren) || numChildren < 0
            || numChildren > StateLimits::maxChildren)
            return walk;

        pendingChildren[levels++] = numChildren;
    }
}

namespace
{
// A text that is wholly a decimal number: [sign] digits [point digits] [exponent], at least one
// digit in the mantissa.
bool isDecimalNumberText (const juce::String& text)
{
    const auto t = text.trim();

    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        return false;

    auto p = t.getCharPointer();
    bool digits = false;

    if (*p == '+' || *p == '-')
        ++p;

    while (juce::CharacterFunctions::isDigit (*p))
    {
        digits = true;
        ++p;
    }

    if (*p == '.')
    {
        ++p;

        while (juce::CharacterFunctions::isDigit (*p))
        {
            digits = true;
            ++p;
        }
    }

    if (! digits)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (! juce::CharacterFunctions::isDigit (*p))
            return false;

        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }

    return p.isEmpty();
}
} // namespace

bool readFiniteNumber (const juce::var& v, double& result)
{
    if (v.isString())
    {
        const auto text = v.toString();

        if (! isDecimalNumberText (text))
            return false;

        result = text.trim().getDoubleValue();
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        result = (double) v;
    }
    else
    {
        return false;
    }

    return std::isfinite (result) && std::abs (result) <= (double) FLT_MAX;
}

bool readCompactView (const juce::ValueTree& read)
{
    const auto& v = read.getProperty ("compactView");
    double number = 0.0;

    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        number = (double) v;

    return number != 0.0;
}

int readUiScalePct (const juce::ValueTree& read)
{
    const auto& v = read.getProperty ("uiScalePct");

    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return 100;

    const double pct = (double) v;

    if (std::isnan (pct))
        return 100;

    return (int) juce::jlimit (100.0, 200.0, pct);
}

juce::ValueTree makeCleanStateTree (const juce::ValueTree& read, bool compactView, int uiScalePct)
{
    juce::ValueTree clean ("PARAMS");
    clean.setProperty ("compactView", compactView, nullptr);
    clean.setProperty ("uiScalePct", uiScalePct, nullptr);

    const auto& presetName = read.getProperty ("tolvaPresetName");

    if (presetName.isString()
        && presetName.toString().getNumBytesAsUTF8() <= (size_t) StateLimits::maxPresetNameBytes)
        clean.setProperty ("tolvaPresetName", presetName, nullptr);

    // The framework connects each parameter to the last child carrying its id.
    juce::ValueTree found[ParamIds::numTreeParameters];

    for (const auto& child : read)
    {
        if (! child.hasType ("PARAM"))
            continue;

        const auto& id = child.getProperty ("id");

        if (! id.isString())
            continue;

        for (int i = 0; i < ParamIds::numTreeParameters; ++i)
            if (id.toString() == ParamIds::treeOrder[i])
                found[i] = child;
    }

    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", juce::String (ParamIds::treeOrder[i]), nullptr);

        double value = 0.0;

        if (found[i].isValid() && readFiniteNumber (found[i].getProperty ("value"), value))
            param.setProperty ("value", value, nullptr);

        clean.appendChild (param, nullptr);
    }

    return clean;
}

RestoredState readStateBlob (const void* data, juce::int64 size) noexcept
{
    RestoredState result;

    try
    {
        if (! validateStateBlob (data, size))
            return result;

        const auto read = juce::ValueTree::readFromData (data, (size_t) size);

        result.accepted = true;

        if (! read.isValid())
            return result;

        result.compactView = readCompactView (read);
        result.uiScalePct = readUiScalePct (read);
        result.tree = makeCleanStateTree (read, result.compactView, result.uiScalePct);
    }
    catch (...)
    {
        result = RestoredState();
    }

    return result;
}
