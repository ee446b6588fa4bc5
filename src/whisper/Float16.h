/*
 * Converts between IEEE half and single precision bit patterns in plain integer code; the kernels
 * use it on their scalar paths and for the tails of vector loops.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace whisper {

// IEEE half precision <-> single precision, exact for every value (subnormals, infinities, NaN).
inline float halfToFloat(uint16_t h) {
    // The half's sign bit 15 moves to bit 31.
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        // Infinity and NaN: all-ones exponent, the 10-bit payload moved to the top of the float
        // mantissa, so a NaN stays a NaN.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Normal: the exponent is rebiased from 15 to 127 by adding 112.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it.
        exponent = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Round to nearest even.
inline uint16_t floatToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) {
        // Infinity stays infinity; a NaN gets the quiet bit 0x200 so its mantissa is never zero.
        return uint16_t(sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u));
    }
    if (absBits >= 0x477ff000u) { // rounds to >= 65520: overflow
        return uint16_t(sign | 0x7c00u);
    }
    // Values below 2^-14 become a subnormal half or zero; below 2^-25 even the nearest subnormal
    // rounds to zero.
    if (absBits < 0x38800000u) { // below the smallest normal half
        if (absBits < 0x33000000u) {
            return sign;
        }
        const uint32_t exponent = absBits >> 23;
        const uint32_t mantissa = (absBits & 0x7fffffu) | 0x800000u;
        // For 2^-15 (exponent 112) the shift is 14: the 24-bit mantissa 0x800000 becomes 0x200,
        // which is 512 times 2^-24.
        const uint32_t totalShift = 126 - exponent; // scale 2^-24 of half subnormals
        uint32_t value = mantissa >> totalShift;
        const uint32_t rest = mantissa & ((1u << totalShift) - 1);
        const uint32_t halfway = 1u << (totalShift - 1);
        if (rest > halfway || (rest == halfway && (value & 1u))) {
            ++value;
        }
        return uint16_t(sign | value);
    }
    // Subtracting 112 << 23 rebiases the exponent and dropping 13 bits keeps 10 mantissa bits; a
    // rounding carry moves into the exponent on its own.
    uint32_t value = ((absBits - 0x38000000u) >> 13);
    const uint32_t rest = absBits & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (value & 1u))) {
        ++value;
    }
    return uint16_t(sign | value);
}

} // namespace whisper
