// Instruction sets beyond the build's SSE2 baseline that this CPU and its operating system offer. Effects ask
// once, when they pick their kernels, never per pixel.
#pragma once

inline bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");  // also checks that the OS saves the wide registers
#else
    return false;
#endif
}

// The 512-bit registers with byte and word operations (AVX-512 F and BW).
inline bool cpuHasAvx512Bw() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

// The 512-bit registers with dot products of bytes into 32-bit lanes (AVX-512 F, BW and VNNI).
inline bool cpuHasAvx512Vnni() {
#if defined(__x86_64__) || defined(__i386__)
    return cpuHasAvx512Bw() && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

// The 512-bit registers with byte permutes across two of them (AVX-512 F, BW and VBMI).
inline bool cpuHasAvx512Vbmi() {
#if defined(__x86_64__) || defined(__i386__)
    return cpuHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}
