#!/usr/bin/python3
"""Independent NumPy reference of the Whisper forward pass, written from the published facts of
the ggml file format and the network (not from the C++ engine), in float64.

usage: reference.py MODEL SAMPLES_F32 OUT_DIR TOKENS STEPS
  SAMPLES_F32  raw little-endian float32 samples, 16 kHz mono
  TOKENS       comma-separated initial token ids
  STEPS        greedy steps to run

Writes to OUT_DIR: mel.f32 (n_mels x 3000, first window), encoder.f32 (1500 x n),
logits.f32 (one row of n_vocab per greedy step), tokens.i32 (sampled tokens, eot excluded).
"""
import math
import os
import struct
import sys

import numpy as np

TYPE_F32, TYPE_F16, TYPE_Q5_0, TYPE_Q8_0 = 0, 1, 6, 8


def read_model(path):
    data = open(path, 'rb').read()
    off = 0

    def i32():
        nonlocal off
        v = struct.unpack_from('<i', data, off)[0]
        off += 4
        return v

    assert struct.unpack_from('<I', data, 0)[0] == 0x67676d6c
    off = 4
    keys = ['n_vocab', 'n_audio_ctx', 'n_audio_state', 'n_audio_head', 'n_audio_layer',
            'n_text_ctx', 'n_text_state', 'n_text_head', 'n_text_layer', 'n_mels', 'ftype']
    hp = {k: i32() for k in keys}
    n_mel, n_fft = i32(), i32()
    filters = np.frombuffer(data, '<f4', n_mel * n_fft, off).reshape(n_mel, n_fft).astype(np.float64)
    off += n_mel * n_fft * 4
    count = i32()
    for _ in range(count):
        off += 4 + i32()
    tensors = {}
    while off < len(data):
        n_dims, name_len, ttype = i32(), i32(), i32()
        extents = [i32() for _ in range(n_dims)]
        name = data[off:off + name_len].decode()
        off += name_len
        n = int(np.prod(extents))
        shape = tuple(reversed(extents))
        if ttype == TYPE_F32:
            t = np.frombuffer(data, '<f4', n, off)
            off += 4 * n
        elif ttype == TYPE_F16:
            t = np.frombuffer(data, '<f2', n, off)
            off += 2 * n
        elif ttype == TYPE_Q8_0:
            blocks = np.frombuffer(data, np.uint8, n // 32 * 34, off).reshape(-1, 34)
            off += n // 32 * 34
            d = blocks[:, :2].copy().view('<f2').astype(np.float32)
            q = blocks[:, 2:].copy().view(np.int8).astype(np.float32)
            # The engine keeps dequantised weights in f16.
            t = (q * d).astype(np.float16)
        elif ttype == TYPE_Q5_0:
            blocks = np.frombuffer(data, np.uint8, n // 32 * 22, off).reshape(-1, 22)
            off += n // 32 * 22
            d = blocks[:, :2].copy().view('<f2').astype(np.float32)
            qh = blocks[:, 2:6].copy().view('<u4')[:, 0]
            qs = blocks[:, 6:].astype(np.uint32)
            j = np.arange(16, dtype=np.uint32)
            low = (qs & 0x0f) | (((qh[:, None] >> j) & 1) << 4)
            high = (qs >> 4) | (((qh[:, None] >> (j + 16)) & 1) << 4)
            q = np.concatenate([low, high], axis=1).astype(np.float32) - 16
            t = (q * d).astype(np.float16)
        else:
            raise ValueError('unsupported type %d' % ttype)
        tensors[name] = np.asarray(t, dtype=np.float64).reshape(shape)
    return hp, filters, tensors


def log_mel(samples, filters):
    x = np.concatenate([samples.astype(np.float64), np.zeros(30 * 16000)])
    padded = np.pad(x, (200, 200), mode='reflect')
    n_frames = len(x) // 160
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
    idx = np.arange(400)[None, :] + 160 * np.arange(n_frames)[:, None]
    spectrum = np.fft.rfft(padded[idx] * window, axis=1)
    power = np.abs(spectrum) ** 2
    mel = filters @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


_erf = np.vectorize(math.erf)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / math.sqrt(2.0)))


def layer_norm(x, t, prefix):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * t[prefix + '.weight'] + t[prefix + '.bias']


def linear(x, t, prefix, bias=True):
    y = x @ t[prefix + '.weight'].T
    return y + t[prefix + '.bias'] if bias else y


def attention(x, kv, t, prefix, heads, causal):
    n = x.shape[-1]
    d = n // heads
    scale = d ** -0.25
    q = linear(x, t, prefix + '.query') * scale
    k = linear(kv, t, prefix + '.key', bias=False) * scale
    v = linear(kv, t, prefix + '.value')
    out = np.zeros_like(q)
    for h in range(heads):
        s = q[:, h * d:(h + 1) * d] @ k[:, h * d:(h + 1) * d].T
        if causal:
            s = s + np.triu(np.full(s.shape, -np.inf), 1)
        s = np.exp(s - s.max(axis=-1, keepdims=True))
        s /= s.sum(axis=-1, keepdims=True)
        out[:, h * d:(h + 1) * d] = s @ v[:, h * d:(h + 1) * d]
    return linear(out, t, prefix + '.out')


def conv(x, w, b, stride):
    # x: channels x length; w: out x channels x 3; padding 1.
    length = x.shape[1]
    xp = np.pad(x, ((0, 0), (1, 1)))
    out_len = (length - 1) // stride + 1
    y = np.zeros((w.shape[0], out_len))
    for k in range(3):
        y += w[:, :, k] @ xp[:, k:k + stride * (out_len - 1) + 1:stride]
    return y + b.reshape(-1, 1)


def encode(mel, hp, t):
    x = gelu(conv(mel, t['encoder.conv1.weight'], t['encoder.conv1.bias'], 1))
    x = gelu(conv(x, t['encoder.conv2.weight'], t['encoder.conv2.bias'], 2))
    x = x.T + t['encoder.positional_embedding']
    for layer in range(hp['n_audio_layer']):
        p = 'encoder.blocks.%d' % layer
        h = layer_norm(x, t, p + '.attn_ln')
        x = x + attention(h, h, t, p + '.attn', hp['n_audio_head'], False)
        h = layer_norm(x, t, p + '.mlp_ln')
        x = x + linear(gelu(linear(h, t, p + '.mlp.0')), t, p + '.mlp.2')
    return layer_norm(x, t, 'encoder.ln_post')


def decode(tokens, audio, hp, t):
    emb = t['decoder.token_embedding.weight']
    x = emb[tokens] + t['decoder.positional_embedding'][:len(tokens)]
    for layer in range(hp['n_text_layer']):
        p = 'decoder.blocks.%d' % layer
        h = layer_norm(x, t, p + '.attn_ln')
        x = x + attention(h, h, t, p + '.attn', hp['n_text_head'], True)
        h = layer_norm(x, t, p + '.cross_attn_ln')
        x = x + attention(h, audio, t, p + '.cross_attn', hp['n_text_head'], False)
        h = layer_norm(x, t, p + '.mlp_ln')
        x = x + linear(gelu(linear(h, t, p + '.mlp.0')), t, p + '.mlp.2')
    x = layer_norm(x, t, 'decoder.ln')
    return x[-1] @ emb.T


def main():
    model, samples_path, out_dir, tokens_arg, steps = sys.argv[1:6]
    hp, filters, t = read_model(model)
    samples = np.fromfile(samples_path, '<f4')
    mel = log_mel(samples, filters)[:, :3000]
    audio = encode(mel, hp, t)
    eot, sot = 50257, 50258
    tokens = [int(v) for v in tokens_arg.split(',')]
    sampled, logits_rows = [], []
    for _ in range(int(steps)):
        logits = decode(tokens + sampled, audio, hp, t)
        logits_rows.append(logits)
        best = int(np.argmax(logits[:sot]))
        if best == eot:
            break
        sampled.append(best)
    os.makedirs(out_dir, exist_ok=True)
    mel.astype('<f4').tofile(os.path.join(out_dir, 'mel.f32'))
    audio.astype('<f4').tofile(os.path.join(out_dir, 'encoder.f32'))
    np.array(logits_rows).astype('<f4').tofile(os.path.join(out_dir, 'logits.f32'))
    np.array(sampled, dtype='<i4').tofile(os.path.join(out_dir, 'tokens.i32'))


if __name__ == '__main__':
    main()
