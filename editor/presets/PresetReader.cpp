#include "editor/presets/PresetReader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

// Name characters, ASCII only (the parser's set, without the letters it takes from the locale).
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isHexDigit (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class Scan
{
    ok,        // the construct is complete and well formed
    cutOff,    // the text ends inside it: the parser stops there
    unsafe     // a form the parser would read differently, or could be made to misread
};

// A character reference or one of the five predefined entities at bytes[i] == '&'. Anything
// else would send the parser searching for the next ';' across tags and comments, and a
// hexadecimal reference cut off by the end of the text makes it read past the end.
Scan scanEntity (const char* bytes, size_t n, size_t& i) noexcept
{
    for (auto* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
    {
        if (startsWithAt (bytes, n, i, named))
        {
            i += std::strlen (named);
            return Scan::ok;
        }
    }

    size_t j = i + 1;

    if (j >= n)
        return Scan::unsafe;

    if (bytes[j] != '#')
        return Scan::unsafe;

    ++j;
    const bool hex = j < n && (bytes[j] == 'x' || bytes[j] == 'X');
    if (hex)
        ++j;

    uint32_t code = 0;
    int digits = 0;

    for (; j < n && bytes[j] != ';'; ++j)
    {
        const char c = bytes[j];

        if (hex ? ! isHexDigit (c) : ! (c >= '0' && c <= '9'))
            return Scan::unsafe;

        if (++digits > 7)
            return Scan::unsafe;

        code = hex ? code * 16 + (uint32_t) (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10)
                   : code * 10 + (uint32_t) (c - '0');
    }

    if (j >= n)
        return Scan::unsafe;

    if (digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return Scan::unsafe;

    i = j + 1;
    return Scan::ok;
}

// A start tag at bytes[i] == '<': a name, then attributes name="value" or name='value' separated
// by white space, then '>' or "/>". Values hold no '<' and only well-formed references.
Scan scanStartTag (const char* bytes, size_t n, size_t& i, bool& selfClosing) noexcept
{
    size_t j = i + 1;

    const auto nameStart = j;
    while (j < n && isNameChar (bytes[j]))
        ++j;

    if (j >= n)
        return Scan::cutOff;

    if (j == nameStart)
        return Scan::unsafe;

    for (;;)
    {
        const auto beforeSpace = j;
        while (j < n && isSpace (bytes[j]))
            ++j;

        if (j >= n)
            return Scan::cutOff;

        if (bytes[j] == '>')
        {
            selfClosing = false;
            i = j + 1;
            return Scan::ok;
        }

        if (bytes[j] == '/')
        {
            if (j + 1 >= n)
                return Scan::cutOff;
            if (bytes[j + 1] != '>')
                return Scan::unsafe;

            selfClosing = true;
            i = j + 2;
            return Scan::ok;
        }

        // An attribute, after at least one white-space character.
        if (j == beforeSpace || ! isNameChar (bytes[j]))
            return Scan::unsafe;

        while (j < n && isNameChar (bytes[j]))
            ++j;
        while (j < n && isSpace (bytes[j]))
            ++j;

        if (j >= n)
            return Scan::cutOff;
        if (bytes[j] != '=')
            return Scan::unsafe;

        ++j;
        while (j < n && isSpace (bytes[j]))
            ++j;

        if (j >= n)
            return Scan::cutOff;

        const char quote = bytes[j];
        if (quote != '"' && quote != '\'')
            return Scan::unsafe;

        ++j;

        for (;;)
        {
            if (j >= n)
                return Scan::cutOff;

            const char c = bytes[j];

            if (c == quote)
            {
                ++j;
                break;
            }

            if (c == '<')
                return Scan::unsafe;

            if (c == '&')
            {
                const auto entity = scanEntity (bytes, n, j);
                if (entity != Scan::ok)
                    return entity;
                continue;
            }

            ++j;
        }
    }
}

// A closing tag at bytes[i] == '<', bytes[i + 1] == '/': a name, white space, '>'.
Scan scanEndTag (const char* bytes, size_t n, size_t& i) noexcept
{
    size_t j = i + 2;

    const auto nameStart = j;
    while (j < n && isNameChar (bytes[j]))
        ++j;
    while (j < n && isSpace (bytes[j]))
        ++j;

    if (j >= n)
        return Scan::cutOff;

    if (j == nameStart || bytes[j] != '>')
        return Scan::unsafe;

    i = j + 1;
    return Scan::ok;
}
} // namespace

bool isStrictUtf8 (const char* text, size_t n) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;

    while (i < n)
    {
        const uint8_t lead = s[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes that may follow each lead byte: the second byte's range rules
        // out the longer-than-needed forms (after E0 and F0), the surrogates (after ED) and
        // everything above U+10FFFF (after F4). C0, C1 and F5 to FF never start a character.
        size_t extra = 0;
        uint8_t secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
        else if (lead == 0xe0)                  { extra = 2; secondLow = 0xa0; }
        else if (lead == 0xed)                  { extra = 2; secondHigh = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  extra = 2;
        else if (lead == 0xf0)                  { extra = 3; secondLow = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  extra = 3;
        else if (lead == 0xf4)                  { extra = 3; secondHigh = 0x8f; }
        else                                    return false;

        if (n - i <= extra || s[i + 1] < secondLow || s[i + 1] > secondHigh)
            return false;

        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

bool isPresetXmlSafe (const char* bytes, size_t n) noexcept
{
    if (bytes == nullptr || n == 0)
        return true;

    if ((juce::int64) n > PresetLimits::maxFileBytes)
        return false;

    // The parser reads decoded characters and accepts the longer-than-needed UTF-8 forms, so
    // "\xc0\xbc" is a '<' to it and nothing to a scan of the bytes. Only strict UTF-8 makes
    // every markup character one ASCII byte, the same for both.
    if (! isStrictUtf8 (bytes, n))
        return false;

    // The framework's parser recovers from malformed markup by reading on from wherever it
    // stopped, so a lenient check could count depth on a different reading than the parser's.
    // The check therefore accepts only markup that the parser reads one way: well-formed tags,
    // references, comments and CDATA sections, a declaration or instruction only ahead of the
    // root element, and no markup declaration ("<!DOCTYPE", "<!ENTITY": the parser expands
    // declared entities recursively without limit).
    int depth = 0;
    bool seenElement = false;
    size_t i = 0;

    while (i < n)
    {
        const char c = bytes[i];

        if (c == '&')
        {
            const auto entity = scanEntity (bytes, n, i);

            if (entity == Scan::unsafe)
                return false;
            if (entity == Scan::cutOff)
                return true;

            continue;
        }

        if (c != '<')
        {
            ++i;
            continue;
        }

        Scan scan = Scan::ok;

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
        else if (i + 1 >= n)
        {
            return true;
        }
        else if (bytes[i + 1] == '!')
        {
            return false;
        }
        else if (bytes[i + 1] == '?')
        {
            // The parser loops forever on an instruction followed by text inside an element.
            if (seenElement)
                return false;

            const auto end = find (bytes, n, i + 2, "?>");
            if (end == n)
                return true;
            i = end + 2;
        }
        else if (bytes[i + 1] == '/')
        {
            if (depth > 0)
                --depth;

            scan = scanEndTag (bytes, n, i);
        }
        else
        {
            bool selfClosing = false;
            scan = scanStartTag (bytes, n, i, selfClosing);

            if (scan == Scan::ok)
            {
                seenElement = true;

                if (! selfClosing && ++depth > PresetLimits::maxDepth)
                    return false;
            }
        }

        if (scan == Scan::unsafe)
            return false;
        if (scan == Scan::cutOff)
            return true;
    }

    return true;
}

namespace
{
// UTF-16 after its byte-order mark, up to the first zero unit. Surrogate pairs become one
// character; a lone surrogate becomes U+FFFD (the framework would keep it as a character that
// strict UTF-8 cannot hold).
juce::String decodeUtf16 (const uint8_t* bytes, size_t numBytes, bool bigEndian)
{
    const size_t units = numBytes / 2 - 1;
    juce::HeapBlock<juce::juce_wchar> chars (units + 1);
    size_t length = 0;

    auto unitAt = [&] (size_t k) -> uint32_t {
        const auto* p = bytes + 2 + 2 * k;
        return bigEndian ? (uint32_t) (p[0] << 8 | p[1]) : (uint32_t) (p[1] << 8 | p[0]);
    };

    for (size_t k = 0; k < units; ++k)
    {
        uint32_t c = unitAt (k);

        if (c == 0)
            break;

        if (c >= 0xd800 && c <= 0xdbff && k + 1 < units && unitAt (k + 1) >= 0xdc00 && unitAt (k + 1) <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (unitAt (++k) - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd;

        chars[length++] = (juce::juce_wchar) c;
    }

    chars[length] = 0;
    return juce::String (juce::CharPointer_UTF32 (chars.get()));
}
} // namespace

juce::String decodePresetText (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max() - 1)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return decodeUtf16 (bytes, numBytes, bytes[0] == 0xfe);

    juce::MemoryBlock terminated (numBytes + 1, true);
    terminated.copyFrom (data, 0, numBytes);
    return juce::String::createStringFromData (terminated.getData(), (int) numBytes);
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

        // The check reads the very bytes the parser will decode, up to the terminating zero
        // (getNumBytesAsUTF8 counts re-encoded characters, which is another length when the
        // text holds longer-than-needed forms).
        const char* bytes = text.toRawUTF8();

        if (! isPresetXmlSafe (bytes, std::strlen (bytes)))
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
