#!/usr/bin/python3
"""Figures of resamplers compared on the same signals (bench/peers.sh).

  peers.py gen RATE DIR            write sweep.wav, tone.wav, impulse.wav
                                   (32-bit float, mono, at RATE) into DIR
  peers.py measure IN_RATE DIR OUT_PREFIX
                                   analyse OUT_PREFIX{sweep,tone,impulse}.wav
                                   (converted from DIR's signals) and print
                                   one line of key=value
  peers.py plot PNG TITLE=PREFIX IN_RATE ...
                                   one grid of spectrograms of the sweep
                                   outputs, one colour scale for all

Signals: a linear sweep from 0 Hz to the input's Nyquist frequency at
-6 dBFS (20 s between 1 s of silence), a 1 kHz tone at -0.1 dBFS (4 s), an
impulse of 0.5 in the middle of 1 s of silence.

Figures (levels in dB):
  passband  the response |Y(f)| / |X(f)| of the sweep's output over its
            input, both transformed over the same length of time so that
            their bins are the same frequencies (the rates' ratio scales it);
            ripple = max - min from 20 Hz to 20 kHz; m3db_hz = the first
            frequency above 1 kHz where it falls below -3 dB, "none" when it
            stays above up to the lower Nyquist frequency
  alias     per 4096-sample Kaiser frame (beta 20, half-overlapped) of the
            sweep's output, the highest spectral peak outside the band the
            sweep occupies in the frame (plus the window's main lobe),
            relative to the sweep's own level in the pass band; worst over
            all frames, including those where the sweep lies above the
            output's Nyquist frequency (everything there is aliasing); its
            floor here is float32's rounding, about -165 dB
  stop_hz   the lowest frequency from which every alias or image the sweep
            makes stays at or below -100 dB: the end of the transition band
  thdn      the tone's energy outside +-10 Hz of 1 kHz (10 Hz to the output's
            Nyquist frequency) over the energy inside, from a Kaiser-windowed
            spectrum of 2^16 samples
  ringing   ms from the impulse's peak until the output stays below -120 dB
            of the peak (pre: the same before the peak)
  phase     the largest deviation of the impulse response's phase from a
            straight line (a pure delay), in degrees, 20 Hz - 20 kHz
"""
import struct
import sys

import numpy as np

from measure_quality import read_wav

SWEEP_S, PAD_S, SWEEP_LEVEL = 20.0, 1.0, 0.5
TONE_HZ, TONE_S, TONE_LEVEL = 1000.0, 4.0, 10 ** (-0.1 / 20)
IMPULSE_S, IMPULSE_LEVEL = 1.0, 0.5
FRAME, BETA = 4096, 20.0


def sweep_frequency(t, rate):
    return (rate / 2) * t / SWEEP_S


def sweep(rate):
    t = np.arange(int(SWEEP_S * rate)) / rate
    phase = 2 * np.pi * (rate / 2) * t * t / (2 * SWEEP_S)
    fade = np.clip(np.minimum(t, SWEEP_S - t) / 0.01, 0, 1)
    taper = 0.5 - 0.5 * np.cos(np.pi * fade)
    pad = np.zeros(int(PAD_S * rate))
    return np.concatenate([pad, SWEEP_LEVEL * taper * np.sin(phase), pad])


def tone(rate):
    t = np.arange(int(TONE_S * rate)) / rate
    fade = np.clip(np.minimum(t, TONE_S - t) / 0.01, 0, 1)
    return TONE_LEVEL * (0.5 - 0.5 * np.cos(np.pi * fade)) * np.sin(2 * np.pi * TONE_HZ * t)


def impulse(rate):
    x = np.zeros(int(IMPULSE_S * rate))
    x[len(x) // 2] = IMPULSE_LEVEL
    return x


def write_float_wav(path, rate, x):
    data = x.astype('<f4').tobytes()
    fmt = struct.pack('<HHIIHHH', 3, 1, rate, rate * 4, 4, 32, 0)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def db(x):
    return 20 * np.log10(np.maximum(x, 1e-30))


def fit_length(y, n):
    return y[:n] if len(y) >= n else np.concatenate([y, np.zeros(n - len(y))])


def passband(x_in, in_rate, y, out_rate):
    """Response in dB at bins of 1/T Hz, T the input's duration."""
    duration = len(x_in) / in_rate
    n_out = int(round(duration * out_rate))
    x_spec = np.abs(np.fft.rfft(x_in))
    y_spec = np.abs(np.fft.rfft(fit_length(y, n_out)))
    bins = min(len(x_spec), len(y_spec))
    freq = np.arange(bins) / duration
    keep = freq < min(in_rate, out_rate) / 2
    response = y_spec[:bins] / np.maximum(x_spec[:bins], 1e-30) * in_rate / out_rate
    return freq[keep], db(response[keep])


def minus3db(freq, level_db, limit_hz):
    above = freq > 1000
    below = np.nonzero(above & (level_db < -3))[0]
    if len(below) == 0:
        return None
    k = below[0]
    f0, f1, l0, l1 = freq[k - 1], freq[k], level_db[k - 1], level_db[k]
    f = f0 + (f1 - f0) * (-3 - l0) / (l1 - l0) if l1 != l0 else f1
    return f if f < limit_hz else None


def folded(f, rate):
    f = np.mod(f, rate)
    return np.where(f > rate / 2, rate - f, f)


def frames(y, out_rate):
    """Kaiser-windowed spectra of half-overlapped frames, their centres in s."""
    window = np.kaiser(FRAME, BETA)
    hop = FRAME // 2
    starts = np.arange(0, len(y) - FRAME, hop)
    spectra = np.array([np.abs(np.fft.rfft(y[s:s + FRAME] * window)) for s in starts])
    return spectra, (starts + FRAME / 2) / out_rate


def aliasing(y, in_rate, out_rate, latency_s):
    """Worst alias level, the transition's end, from the sweep's frames."""
    spectra, centres = frames(y, out_rate)
    bin_hz = out_rate / FRAME
    freq = np.arange(spectra.shape[1]) * bin_hz
    t = centres - PAD_S - latency_s
    inside = (t > 0.05) & (t < SWEEP_S - 0.05)
    span_hz = (in_rate / 2) / SWEEP_S * (FRAME / out_rate) / 2 + 16 * bin_hz
    true_hz = sweep_frequency(t, in_rate)
    reference = []
    spur_db, image_hz = [], []
    for row, f_in, ok in zip(spectra, true_hz, inside):
        if not ok:
            continue
        near = np.abs(freq - f_in) <= span_hz
        in_band = f_in < out_rate / 2
        if in_band:
            if 1000 < f_in < 0.8 * min(in_rate, out_rate) / 2:
                reference.append(row[near].max())
            spur = row[~near].max()
        else:
            spur = row.max()
        spur_db.append(spur)
        # the first spurious component this frame makes: the alias of an
        # input above the output's Nyquist, else the image of the input
        image_hz.append(f_in if not in_band else in_rate - f_in)
    ref = np.median(reference)
    spur_db = db(np.array(spur_db) / ref)
    image_hz = np.array(image_hz)
    order = np.argsort(image_hz)
    loud = np.nonzero(spur_db[order] > -100)[0]
    stop_hz = image_hz[order][loud[-1]] if len(loud) else image_hz.min()
    return spur_db.max(), stop_hz


def latency(x_in, in_rate, y, out_rate):
    """Delay of the output in s, from the impulse's peak."""
    return np.argmax(np.abs(y)) / out_rate - np.argmax(np.abs(x_in)) / in_rate


def thdn(y, out_rate):
    n = 1 << 16
    mid = len(y) // 2
    seg = y[mid - n // 2:mid + n // 2]
    spec = np.abs(np.fft.rfft(seg * np.kaiser(n, BETA))) ** 2
    freq = np.arange(len(spec)) * out_rate / n
    tone_band = np.abs(freq - TONE_HZ) <= 10
    rest = (freq >= 10) & (freq <= 0.999 * out_rate / 2) & ~tone_band
    return 10 * np.log10(spec[rest].sum() / spec[tone_band].sum())


def ringing(y, out_rate):
    peak = np.argmax(np.abs(y))
    loud = np.nonzero(np.abs(y) > np.abs(y[peak]) * 1e-6)[0]
    return (loud[-1] - peak) / out_rate * 1000, (peak - loud[0]) / out_rate * 1000


def phase_deviation(y, out_rate):
    peak = np.argmax(np.abs(y))
    n = 1 << 16
    seg = np.zeros(n)
    part = y[max(0, peak - n // 2):peak + n // 2]
    seg[:len(part)] = part
    spec = np.fft.rfft(seg)
    freq = np.arange(len(spec)) * out_rate / n
    band = (freq >= 20) & (freq <= 20000)
    phase = np.unwrap(np.angle(spec[band]))
    slope, offset = np.polyfit(freq[band], phase, 1)
    residue = phase - (slope * freq[band] + offset)
    # an inverted or a sign-flipped response is a constant of pi, not a phase error
    residue -= np.round(np.median(residue) / np.pi) * np.pi
    return np.degrees(np.abs(residue).max())


def measure(in_rate, signal_dir, prefix):
    x_sweep, x_imp = sweep(in_rate), impulse(in_rate)
    y_sweep, out_rate = read_wav(prefix + 'sweep.wav')
    y_tone, _ = read_wav(prefix + 'tone.wav')
    y_imp, _ = read_wav(prefix + 'impulse.wav')
    lower_nyquist = min(in_rate, out_rate) / 2
    freq, level = passband(x_sweep, in_rate, y_sweep, out_rate)
    pass_band = (freq >= 20) & (freq <= 20000)
    ripple = level[pass_band].max() - level[pass_band].min()
    m3 = minus3db(freq, level, lower_nyquist)
    delay_s = latency(x_imp, in_rate, y_imp, out_rate)
    worst, stop_hz = aliasing(y_sweep, in_rate, out_rate, delay_s)
    post_ms, pre_ms = ringing(y_imp, out_rate)
    fields = {
        'm3db_hz': 'none' if m3 is None else f'{m3:.0f}',
        'ripple_db': f'{ripple:.2g}',
        'stop_hz': f'{stop_hz:.0f}',
        'alias_db': f'{worst:.1f}',
        'thdn_db': f'{thdn(y_tone, out_rate):.1f}',
        'ringing_ms': f'{post_ms:.2f}',
        'pre_ms': f'{pre_ms:.2f}',
        'phase_deg': f'{phase_deviation(y_imp, out_rate):.2g}',
    }
    print(' '.join(f'{k}={v}' for k, v in fields.items()))


def plot(png, cases):
    import matplotlib
    matplotlib.use('Agg')
    import matplotlib.pyplot as plt
    rows = 2 if len(cases) > 5 else 1
    columns = (len(cases) + rows - 1) // rows
    fig, axes = plt.subplots(rows, columns, figsize=(2.1 * columns, 2.3 * rows), squeeze=False,
                             constrained_layout=True)
    image = None
    for ax, (title, prefix, in_rate) in zip(axes.flat, cases):
        y, out_rate = read_wav(prefix + 'sweep.wav')
        spectra, centres = frames(y, out_rate)
        ref = np.median(spectra.max(axis=1)[len(spectra) // 4:len(spectra) // 3])
        # the loudest bin of each group of 8: a thin line keeps its level
        # when the picture is smaller than the spectra
        bins = spectra.shape[1] // 8 * 8
        pooled = spectra[:, :bins].reshape(len(spectra), -1, 8).max(axis=2)
        image = ax.imshow(db(pooled / ref).T, origin='lower', aspect='auto', cmap='inferno',
                          vmin=-180, vmax=0, interpolation='nearest',
                          extent=[centres[0], centres[-1], 0, out_rate / 2000])
        ax.set_title(title, fontsize=7)
        ax.tick_params(labelsize=6)
    for ax in axes.flat[len(cases):]:
        ax.axis('off')
    for ax in axes[:, 0]:
        ax.set_ylabel('output kHz', fontsize=7)
    for ax in axes[-1, :]:
        ax.set_xlabel('s (sweep from 0 Hz)', fontsize=7)
    bar = fig.colorbar(image, ax=axes, shrink=0.8, pad=0.01)
    bar.set_label('dB re the sweep', fontsize=7)
    bar.ax.tick_params(labelsize=6)
    fig.savefig(png, dpi=90)


def main(argv):
    if argv[1] == 'gen':
        rate, out = int(argv[2]), argv[3]
        write_float_wav(f'{out}/sweep.wav', rate, sweep(rate))
        write_float_wav(f'{out}/tone.wav', rate, tone(rate))
        write_float_wav(f'{out}/impulse.wav', rate, impulse(rate))
    elif argv[1] == 'measure':
        measure(int(argv[2]), argv[3], argv[4])
    elif argv[1] == 'plot':
        cases = []
        for item, rate in zip(argv[3::2], argv[4::2]):
            title, prefix = item.split('=', 1)
            cases.append((title, prefix, int(rate)))
        plot(argv[2], cases)
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
