// The peak memory of the test process, for tests that feed it hostile input.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRUDOMIR_SANITIZED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRUDOMIR_SANITIZED_MEMORY 1
#endif
#endif

// Highest resident set of this process so far, in MiB.
inline long PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A sanitizer's shadow memory and quarantine say nothing about the program's
// own use, so the bound holds for plain builds only.
inline void ExpectPeakMemoryBelow(long mib) {
#ifdef TRUDOMIR_SANITIZED_MEMORY
    (void)mib;
#else
    EXPECT_LT(PeakResidentMiB(), mib) << "peak resident memory in MiB";
#endif
}
