// Clang's thread-safety annotations: what lock guards which member, and
// which functions must or must not hold it. Clang checks them with
// -Wthread-safety (the CHALK_THREAD_SAFETY build); other compilers see
// nothing.
#pragma once

#if defined(__clang__)
#define CHALK_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define CHALK_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) CHALK_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY CHALK_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) CHALK_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) CHALK_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) CHALK_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) CHALK_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) CHALK_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CHALK_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) CHALK_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS CHALK_THREAD_ATTRIBUTE(no_thread_safety_analysis)
