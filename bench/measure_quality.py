#!/usr/bin/python3
"""Quality figures of a sample-rate conversion, from a log sweep and a tone.

  measure_quality.py gen RATE SWEEP.wav TONE.wav   write the test signals
  measure_quality.py measure IN_RATE SWEEP_OUT.wav TONE_OUT.wav
                                                   print the figures as one
                                                   line of key=value

Signals (32-bit float at the input rate, -6 dBFS): a 20 Hz - 22 kHz log
sweep of 10 s between 0.25 s of silence, and a steady 997 Hz tone of 8 s.
Figures: pass-band ripple (20 Hz - 0.9 x the lower Nyquist) and the -3 dB
point, from the ratio of the output's spectrum to that of the same analytic
sweep sampled at the output rate (aligned by cross-correlation); the worst
aliasing/imaging over 4096-sample Kaiser-windowed frames, as the energy
outside the band the sweep occupies in the frame relative to the frame's
energy; THD+N of the tone from a Kaiser-windowed spectrum, the energy
outside +-4 Hz of the tone relative to the energy inside.
"""
import struct
import sys

import numpy as np

F1, F2, SWEEP_S, PAD_S, LEVEL = 20.0, 22000.0, 10.0, 0.25, 0.5
TONE_HZ, TONE_S = 997.0, 8.0


def sweep_phase(t):
    k = np.log(F2 / F1)
    return 2 * np.pi * F1 * SWEEP_S / k * (np.exp(t * k / SWEEP_S) - 1)


def sweep_frequency(t):
    return F1 * np.exp(t * np.log(F2 / F1) / SWEEP_S)


def taper(t):
    """Half-cosine fades (50 ms in, 5 ms out): no click whose spectrum would
    reach past the input's Nyquist."""
    fade_in = np.clip(t / 0.05, 0, 1)
    fade_out = np.clip((SWEEP_S - t) / 0.005, 0, 1)
    return (0.5 - 0.5 * np.cos(np.pi * fade_in)) * (0.5 - 0.5 * np.cos(np.pi * fade_out))


def analytic_sweep(rate):
    t = np.arange(int(SWEEP_S * rate)) / rate
    pad = np.zeros(int(PAD_S * rate))
    return np.concatenate([pad, LEVEL * taper(t) * np.sin(sweep_phase(t)), pad])


def write_float_wav(path, rate, x):
    data = x.astype('<f4').tobytes()
    fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(path):
    """First channel as float64 in full-scale units, and the rate."""
    with open(path, 'rb') as f:
        raw = f.read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack('<H', body[24:26])[0],) + fmt[1:]
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(data, '<f4').astype(np.float64)
    elif tag == 3 and bits == 64:
        x = np.frombuffer(data, '<f8').copy()
    elif bits == 16:
        x = np.frombuffer(data[:len(data) // 2 * 2], '<i2') / 32768.0
    elif bits == 24:
        b = np.frombuffer(data[:len(data) // 3 * 3], np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0
    else:
        raise SystemExit('unsupported format in ' + path)
    return x.reshape(-1, channels)[:, 0], rate


def align(out, ref):
    """out shifted so that it lines up with ref (integer lag), same length."""
    n = 1 << int(np.ceil(np.log2(len(out) + len(ref))))
    c = np.fft.irfft(np.fft.rfft(out, n) * np.conj(np.fft.rfft(ref, n)), n)
    lag = int(np.argmax(np.abs(c)))
    if lag > n // 2:
        lag -= n
    y = np.zeros(len(ref))
    src = out[lag:] if lag >= 0 else np.concatenate([np.zeros(-lag), out])
    m = min(len(src), len(ref))
    y[:m] = src[:m]
    return y, lag


def response_figures(y, ref, rate, nyquist_low):
    n = 1 << int(np.ceil(np.log2(len(ref))))
    freqs = np.fft.rfftfreq(n, 1.0 / rate)
    ratio = np.abs(np.fft.rfft(y, n)) / np.maximum(np.abs(np.fft.rfft(ref, n)), 1e-30)
    db = 20 * np.log10(np.maximum(ratio, 1e-30))
    band = (freqs >= F1) & (freqs <= 0.9 * nyquist_low)
    ripple = float(db[band].max() - db[band].min())
    # Smoothed over 1/96 octave for the -3 dB point and the level at 20 kHz.
    level_at = lambda f: float(np.median(db[(freqs >= f * 2 ** (-1 / 192)) &
                                            (freqs <= f * 2 ** (1 / 192))]))
    upper = (freqs > 1000) & (freqs < min(F2, nyquist_low) * 0.999)
    below = np.nonzero(upper & (db < -3))[0]
    f3 = float(freqs[below[0]]) if len(below) else float(min(F2, nyquist_low))
    return ripple, f3 / nyquist_low, level_at(20000.0)


def aliasing_figure(y, rate):
    frame, hop = 4096, 2048
    win = np.kaiser(frame, 20.0)
    freqs = np.fft.rfftfreq(frame, 1.0 / rate)
    margin_hz = 8 * rate / frame  # beyond the window's main lobe
    start = int(PAD_S * rate)
    worst = -400.0
    for s in range(start + frame, start + int(SWEEP_S * rate) - 2 * frame, hop):
        p = np.abs(np.fft.rfft(y[s:s + frame] * win)) ** 2
        t0, t1 = (s - start) / rate, (s + frame - start) / rate
        lo, hi = sweep_frequency(t0) - margin_hz, sweep_frequency(t1) + margin_hz
        inside = (freqs >= lo) & (freqs <= hi)
        total = p.sum()
        if total <= 0:
            continue
        worst = max(worst, 10 * np.log10(max(p[~inside].sum(), 1e-300) / total))
    return worst


def thdn_figure(x, rate):
    n = min(len(x) - int(rate), 1 << 18)
    seg = x[int(rate) // 2:int(rate) // 2 + n]
    p = np.abs(np.fft.rfft(seg * np.kaiser(n, 20.0))) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / rate)
    inside = np.abs(freqs - TONE_HZ) <= 4.0
    return 10 * np.log10(max(p[~inside].sum(), 1e-300) / p[inside].sum())


def main():
    if sys.argv[1] == 'gen':
        rate = int(sys.argv[2])
        write_float_wav(sys.argv[3], rate, analytic_sweep(rate))
        t = np.arange(int(TONE_S * rate)) / rate
        write_float_wav(sys.argv[4], rate, LEVEL * np.sin(2 * np.pi * TONE_HZ * t))
        return
    in_rate = int(sys.argv[2])
    out, rate = read_wav(sys.argv[3])
    tone, _ = read_wav(sys.argv[4])
    ref = analytic_sweep(rate)
    y, lag = align(out, ref)
    nyquist_low = min(in_rate, rate) / 2
    ripple, f3, at20k = response_figures(y, ref, rate, nyquist_low)
    print('ripple_db=%.4f f3_ratio=%.4f level_20k_db=%.4f alias_db=%.1f thdn_db=%.1f lag=%d' %
          (ripple, f3, at20k, aliasing_figure(y, rate), thdn_figure(tone, rate), lag))


if __name__ == '__main__':
    main()
