#pragma once

// Marks a loop for wide clones picked once at load time, as glibc's memcpy does: AVX-512 or AVX2
// where the processor has it. With 256-bit loops only, spreading mono to stereo took 1.6 times
// the memcpy floor on a processor whose memcpy moves 512 bits at a time.
// The clones need the loader's indirect functions (ifunc), which the build checks the target has
// (BV_HAVE_TARGET_CLONES; Windows has none). Not under ThreadSanitizer: the clone is picked by a
// resolver that the dynamic loader runs before the sanitizer's runtime is set up, and the
// instrumented resolver crashes the program.
#if defined(BV_HAVE_TARGET_CLONES) && !defined(__SANITIZE_THREAD__)
#define BV_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define BV_VECTOR_CLONES
#endif
