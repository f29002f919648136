// Measures the Iron kernel the way the engine runs it at 48 kHz: the framework's minimum-phase
// oversampler around the kernel, then the base-rate stage. Prints, for Air and Body:
//   THD (harmonics 2..10) of 1 kHz and 100 Hz sines at -12 dBFS for amounts 0, 50, 100 %;
//   the 1 kHz level against the input and the output mean over whole periods;
//   the largest alias of a 0 dBFS 17998.535 Hz sine (an exact bin of a 32768-point FFT);
//   the peak of a 0 dBFS square and white noise 24 dB hotter, at every factor.
//
// Usage: meridan_iron_tuning [E<i>=<value> ...]   override engine constants for a trial.
//        meridan_iron_tuning --processor             the same figures through the whole
//                                                    processor against Bloom Off (the
//                                                    constants of the table).

#include "engine/ConstantTables.h"
#include "plugin/MeridanChannelProcessor.h"
#include "engine/bloom/IronKernel.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Base sample rate for every path and FFT here; the oversampled paths run at this times 2 to the
// factor, e.g. 96 kHz at factor 1 and 384 kHz at factor 3.
constexpr double rate = 48000.0;
constexpr int fftOrder = 15;
// 2^15 = 32768 points, so one bin is 48000 / 32768 ≈ 1.465 Hz and bin 12287 sits at 17998.535 Hz.
constexpr int fftSize = 1 << fftOrder;
// Largest block handed to the kernel or the processor; the oversampler is prepared for exactly
// this size, so no block may exceed it.
constexpr int blockSize = 256;
constexpr double pi = 3.14159265358979323846;

// The 20 engine constants, filled from the bloom engine table in main and then optionally
// overridden from the command line; every IronPath reads them when it is built.
std::array<float, 20> constants;

// One engine instance's Iron path at one factor (minimum phase).
struct IronPath
{
    IronKernel kernel;
    IronKernelState state;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int factor;

    // Order matters: constants before any design, tone filters designed at the base rate,
    // coefficients and shelves at the oversampled rate, then filters and state cleared before the
    // block amount is set. beginBlock is called only here, so the amount stays fixed for the life
    // of the path.
    IronPath (int factorIndex, int mode, float amount) : factor (factorIndex)
    {
        kernel.setConstants (constants.data());
        state.prepare();
        state.mode = mode;
        kernel.designToneFilters (state, rate);
        kernel.updateCoefficients (rate * (1 << factor));
        kernel.updateShelves (state, rate * (1 << factor));
        IronKernel::resetFilters (state);
        IronKernel::resetState (state);
        kernel.beginBlock (amount);

        if (factor > 0)
        {
            // factor counts 2x stages, so factor 2 gives 4x; two channels, half-band polyphase
            // IIR, maximum quality and integer latency.
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                2, (size_t) factor, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
            oversampler->initProcessing ((size_t) blockSize);
        }
    }

    // Processes a mono signal on both channels; returns channel 0.
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The kernel variant depends only on factor and mode, so it is chosen once per run.
        const auto variant = IronKernel::variant (factor, state.mode);

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            // The last block may be shorter than blockSize; everything below uses n, not the
            // buffer's full length.
            const auto n = (int) std::min<size_t> (blockSize, input.size() - start);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input[start + (size_t) i]);

            // The block wraps only the first n samples of the two-channel buffer.
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
            if (oversampler != nullptr)
            {
                // Upsampling yields n * 2^factor samples; the kernel runs on those, and
                // processSamplesDown writes the result back into buffer through block.
                auto up = oversampler->processSamplesUp (block);
                float* channels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
                kernel.process (state, variant, channels, 2, (int) up.getNumSamples());
                oversampler->processSamplesDown (block);
            }
            else
            {
                float* channels[2] = { block.getChannelPointer (0), block.getChannelPointer (1) };
                kernel.process (state, variant, channels, 2, n);
            }

            float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
            // The base-rate stage runs after downsampling on every path, oversampled or not, and
            // sees the buffer at n samples.
            kernel.finish (state, channels, 2, n);
            for (int i = 0; i < n; ++i)
                out[start + (size_t) i] = buffer.getSample (0, i);
        }
        return out;
    }
};

std::vector<float> sine (double frequency, double amplitude, size_t length)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / rate));
    return x;
}

// Power spectrum of the last fftSize samples, optionally under a Blackman-Harris window.
std::vector<double> powerSpectrum (const std::vector<float>& signal, bool window)
{
    // The FFT is rebuilt per call; the data array is twice fftSize because the frequency-only
    // transform works in place and needs that room. The signal must hold at least fftSize samples,
    // since start is computed unsigned.
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    const auto start = signal.size() - fftSize;
    for (int i = 0; i < fftSize; ++i)
    {
        double w = 1.0;
        if (window)
        {
            const auto t = 2.0 * pi * i / fftSize;
            // Four-term Blackman-Harris window; the alias measurement skips it because its tone
            // completes a whole number of cycles in the FFT frame.
            w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        }
        data[(size_t) i] = (float) (w * signal[start + (size_t) i]);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());
    // The magnitudes land in the first half of data; squaring them gives power per bin up to
    // Nyquist.
    std::vector<double> power ((size_t) fftSize / 2);
    for (size_t i = 0; i < power.size(); ++i)
        power[i] = (double) data[i] * (double) data[i];
    return power;
}

double bandPower (const std::vector<double>& power, double frequency, int halfWidth)
{
    // Nearest bin to the frequency, e.g. 1000 * 32768 / 48000 ≈ 682.7 gives bin 683; the sum
    // covers halfWidth bins either side, never bin 0 and never past the last bin.
    const auto centre = (int) std::lround (frequency * fftSize / rate);
    double sum = 0.0;
    for (int b = std::max (1, centre - halfWidth); b <= std::min ((int) power.size() - 1, centre + halfWidth); ++b)
        sum += power[(size_t) b];
    return sum;
}

double thdDb (const std::vector<float>& out, double frequency)
{
    const auto power = powerSpectrum (out, true);
    // Five bins either side take in the window's main lobe, so leaked energy counts with its tone.
    const auto fundamental = bandPower (power, frequency, 5);
    double harmonics = 0.0;
    for (int h = 2; h <= 10; ++h)
        if (h * frequency < rate / 2 - 200)
            harmonics += bandPower (power, h * frequency, 5);
    // The tiny offset keeps log10 finite when no harmonic energy is found.
    return 10.0 * std::log10 (harmonics / fundamental + 1e-30);
}

double levelDb (const std::vector<float>& out, double frequency, double amplitude)
{
    // Exactly 200 periods, e.g. 9600 samples at 1 kHz; out must be at least that long.
    const auto n = (size_t) (rate / frequency * 200);
    double c = 0, s = 0;
    for (size_t i = out.size() - n; i < out.size(); ++i)
    {
        const auto ph = 2 * pi * frequency * (double) i / rate;
        c += out[i] * std::cos (ph);
        s += out[i] * std::sin (ph);
    }
    // Correlating with cosine and sine gives the amplitude of the component at that frequency as 2
    // * |sum| / n, whatever its phase, so the result is its gain in dB against the input
    // amplitude.
    return 20 * std::log10 (2 * std::sqrt (c * c + s * s) / (double) n / amplitude);
}

double meanOf (const std::vector<float>& out, size_t count)
{
    double sum = 0;
    // Averages the last count samples; callers pass 48 * 680 = 32640, which is 680 whole periods
    // of 1 kHz at 48 kHz, so the sine cancels and only an offset remains.
    for (size_t i = out.size() - count; i < out.size(); ++i)
        sum += out[i];
    return sum / (double) count;
}

double aliasDb (int factor, int mode)
{
    IronPath path (factor, mode, 1.0f);
    // Chosen to land on bin 12287 exactly; the rounding below gives that bin back.
    const auto frequency = 12287.0 * rate / fftSize;
    // 48000 samples of lead-in let the filters settle before the last fftSize samples are
    // analysed.
    std::vector<float> x (fftSize + 48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * pi * 12287.0 * (double) (i % fftSize) / fftSize);
    const auto power = powerSpectrum (path.run (x), false);
    const auto fundamentalBin = (size_t) std::lround (frequency * fftSize / rate);
    const auto fundamental = power[fundamentalBin];
    double worst = 0;
    // Searches about 20 Hz to 20 kHz: bins 14 through 13652, with the fundamental's own bin left
    // out.
    for (size_t b = (size_t) (20.0 * fftSize / rate) + 1; b < (size_t) (20000.0 * fftSize / rate); ++b)
        if (b != fundamentalBin)
            worst = std::max (worst, power[b]);
    return 10 * std::log10 (worst / fundamental + 1e-30);
}

double stressPeak (int factor, int mode, bool noise)
{
    IronPath path (factor, mode, 1.0f);
    // +24 dB is a linear gain of about 15.85.
    const auto gain = std::pow (10.0f, 24.0f / 20.0f);
    // Fixed seed, so the noise is the same on every run.
    juce::Random random (1234);
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = gain * (noise ? 2.0f * random.nextFloat() - 1.0f : ((i / 60) % 2 == 0 ? 1.0f : -1.0f));
    double peak = 0;
    for (auto v : path.run (x))
    {
        // Any NaN or infinite sample ends the test with an infinite peak.
        if (! std::isfinite (v))
            return INFINITY;
        peak = std::max (peak, (double) std::abs (v));
    }
    return 20 * std::log10 (peak);
}
// The whole processor at 48 kHz, the rest of the chain at its defaults (neutral).
std::vector<float> renderProcessor (const std::vector<std::pair<const char*, float>>& settings, const std::vector<float>& input)
{
    // A fresh processor per render, so no state carries over between measurements.
    MeridanChannelProcessor p;
    for (const auto& [id, value] : settings)
        if (auto* param = p.apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    // Parameters are set before prepareToPlay, so the processor prepares with them already in
    // place.
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        const auto n = (int) std::min<size_t> (blockSize, input.size() - start);
        // Resizes to n while keeping the allocation, so the final short block is processed at its
        // true length.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, input[start + (size_t) i]);
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out[start + (size_t) i] = buffer.getSample (0, i);
    }
    return out;
}

std::vector<std::pair<const char*, float>> ironSettings (int mode, float amountPercent, int factor, int phase)
{
    // The amount is given in percent here, unlike the 0..1 amount that IronPath takes; osRealtime
    // receives the factor index, not the ratio.
    return { { "bloomEngine", 0.0f }, { "bloomMode", (float) mode }, { "silkTexture", amountPercent },
             { "osRealtime", (float) factor }, { "osPhase", (float) phase } };
}

int printProcessorFigures()
{
    const double amplitude = std::pow (10.0, -12.0 / 20.0);
    const auto length = (size_t) (24000 + fftSize);
    const size_t wholePeriods = 48 * 680;
    const char* modeNames[] = { "", "Air", "Body" };

    // Bloom Off reference: the level and the mean of each row are printed relative to this render.
    const auto off = renderProcessor ({ { "bloomMode", 0.0f } }, sine (1000.0, amplitude, length));
    const auto offLevel = levelDb (off, 1000.0, amplitude);
    const auto offMean = meanOf (off, wholePeriods);

    std::printf ("processor, 48 kHz, 2x minimum phase, -12 dBFS, against Bloom Off\n");
    std::printf ("                                 THD 1k   THD 100   level 1k   mean (1k)\n");
    for (int mode : { 1, 2 })
    {
        for (float amount : { 0.0f, 50.0f, 100.0f })
        {
            const auto out1k = renderProcessor (ironSettings (mode, amount, 1, 0), sine (1000.0, amplitude, length));
            const auto out100 = renderProcessor (ironSettings (mode, amount, 1, 0), sine (100.0, amplitude, length));
            std::printf ("%-5s amount %3.0f %%             %7.1f  %7.1f   %+7.2f dB  %+.2e\n", modeNames[mode], (double) amount,
                         thdDb (out1k, 1000.0), thdDb (out100, 100.0), levelDb (out1k, 1000.0, amplitude) - offLevel,
                         meanOf (out1k, wholePeriods) - offMean);
        }
    }

    std::printf ("\nworst alias of 0 dBFS 17998.535 Hz, amount 100 %% (dBc), minimum / linear phase\n");
    std::vector<float> tone (length);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (2.0 * pi * 12287.0 * (double) (i % fftSize) / fftSize);
    for (int mode : { 1, 2 })
    {
        std::printf ("%-5s", modeNames[mode]);
        for (int factor = 0; factor < 4; ++factor)
        {
            std::printf ("  %dx", 1 << factor);
            // At factor 0 only one phase is measured; at the higher factors phase 0 and 1 fill the
            // minimum and linear phase columns.
            for (int phase = 0; phase < (factor == 0 ? 1 : 2); ++phase)
            {
                const auto power = powerSpectrum (renderProcessor (ironSettings (mode, 100.0f, factor, phase), tone), false);
                double worst = 0.0;
                for (size_t b = (size_t) (20.0 * fftSize / rate) + 1; b < (size_t) (20000.0 * fftSize / rate); ++b)
                    if (b != 12287)
                        worst = std::max (worst, power[b]);
                std::printf (" %7.1f", 10.0 * std::log10 (worst / power[12287] + 1e-30));
            }
        }
        std::printf ("\n");
    }

    std::printf ("\npeak with +24 dB input trim, amount 100 %% (dBFS): square / noise\n");
    // Same seed as stressPeak, so these signals match the kernel-only test; the gain is applied by
    // the processor's input parameter rather than in the samples.
    juce::Random random (1234);
    std::vector<float> square (48000), noise (48000);
    for (size_t i = 0; i < square.size(); ++i)
    {
        square[i] = (i / 60) % 2 == 0 ? 1.0f : -1.0f;
        noise[i] = 2.0f * random.nextFloat() - 1.0f;
    }
    for (int mode : { 1, 2 })
    {
        std::printf ("%-5s", modeNames[mode]);
        for (int factor = 0; factor < 4; ++factor)
        {
            double peaks[2] {};
            for (int k = 0; k < 2; ++k)
            {
                auto settings = ironSettings (mode, 100.0f, factor, 0);
                settings.push_back ({ "inputGain", 24.0f });
                for (auto v : renderProcessor (settings, k == 0 ? square : noise))
                    peaks[k] = std::isfinite (v) ? std::max (peaks[k], (double) std::abs (v)) : INFINITY;
            }
            std::printf ("  %dx %5.1f / %5.1f", 1 << factor, 20.0 * std::log10 (peaks[0]), 20.0 * std::log10 (peaks[1]));
        }
        std::printf ("\n");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The table must be loaded before any path is built or any override applied.
    loadConstantTable (ConstantTable::bloomEngine, constants.data(), 20);

    // Only a single --processor argument selects processor mode; overrides are not read in that
    // mode.
    if (argc == 2 && std::string (argv[1]) == "--processor")
        return printProcessorFigures();

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        const auto eq = arg.find ('=');
        // Accepts arguments such as E3=0.5: at least four characters, starting with E and
        // containing '='; anything else prints usage and exits with 1.
        if (arg.size() < 4 || arg[0] != 'E' || eq == std::string::npos)
        {
            std::fprintf (stderr, "usage: %s [E<i>=<value> ...]\n", argv[0]);
            return 1;
        }
        const auto index = std::atoi (arg.substr (1, eq - 1).c_str());
        // An index outside 0..19 is ignored without a message.
        if (index >= 0 && index < 20)
            constants[(size_t) index] = std::strtof (arg.c_str() + eq + 1, nullptr);
    }

    std::printf ("constants:");
    for (auto c : constants)
        std::printf (" %g", (double) c);
    std::printf ("\n\n");

    const double amplitude = std::pow (10.0, -12.0 / 20.0);
    const char* modeNames[] = { "", "Air", "Body" };

    std::printf ("2x minimum phase, -12 dBFS       THD 1k   THD 100   level 1k   mean (1k)\n");
    for (int mode : { 1, 2 })
    {
        for (float amount : { 0.0f, 0.5f, 1.0f })
        {
            // Separate paths for the two frequencies, so each starts from reset filters and state.
            IronPath a (1, mode, amount), b (1, mode, amount);
            const auto out1k = a.run (sine (1000.0, amplitude, 48000 + fftSize));
            const auto out100 = b.run (sine (100.0, amplitude, 48000 + fftSize));
            std::printf ("%-5s amount %3.0f %%             %7.1f  %7.1f   %+7.2f dB  %+.2e\n", modeNames[mode], amount * 100.0,
                         thdDb (out1k, 1000.0), thdDb (out100, 100.0), levelDb (out1k, 1000.0, amplitude),
                         meanOf (out1k, 48 * 680));
        }
    }

    std::printf ("\n1 kHz level against the input by amount (dB), 0 .. 100 %% in steps of 10\n");
    for (int mode : { 1, 2 })
    {
        std::printf ("%-5s", modeNames[mode]);
        for (int step = 0; step <= 10; ++step)
        {
            IronPath path (1, mode, (float) step / 10.0f);
            // 24000 samples are enough for the 9600-sample window that levelDb needs at 1 kHz.
            std::printf (" %+5.2f", levelDb (path.run (sine (1000.0, amplitude, 24000)), 1000.0, amplitude));
        }
        std::printf ("\n");
    }

    std::printf ("\nworst alias of 0 dBFS 17998.535 Hz, amount 100 %% (dBc)\n");
    for (int mode : { 1, 2 })
    {
        std::printf ("%-5s", modeNames[mode]);
        for (int factor = 0; factor < 4; ++factor)
            std::printf ("  %dx %7.1f", 1 << factor, aliasDb (factor, mode));
        std::printf ("\n");
    }

    std::printf ("\npeak with +24 dB input, amount 100 %% (dBFS): square / noise\n");
    for (int mode : { 1, 2 })
    {
        std::printf ("%-5s", modeNames[mode]);
        for (int factor = 0; factor < 4; ++factor)
            std::printf ("  %dx %5.1f / %5.1f", 1 << factor, stressPeak (factor, mode, false), stressPeak (factor, mode, true));
        std::printf ("\n");
    }
    return 0;
}
