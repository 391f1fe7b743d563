// Annotations that say which lock guards what, checked by clang's
// -Wthread-safety analysis (`make test-thread-safety`). Other compilers see
// nothing. A member written under a lock is GUARDED_BY that lock; a function
// called with the lock held REQUIRES it; one that takes the lock itself
// EXCLUDES it, so that a caller holding it is told.
#pragma once

#if defined(__clang__)
#define ZORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZORV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (base::Mutex, base::SharedMutex).
#define CAPABILITY(name) ZORV_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY ZORV_THREAD_ANNOTATION(scoped_lockable)

// The member is read and written only with the lock held.
#define GUARDED_BY(lock) ZORV_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer points to is read and written only with the lock held.
#define PT_GUARDED_BY(lock) ZORV_THREAD_ANNOTATION(pt_guarded_by(lock))
// Lock order: the lock is taken after (before) the named ones.
#define ACQUIRED_AFTER(...) ZORV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) ZORV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))

// The caller holds the lock (exclusively, or at least shared).
#define REQUIRES(...) ZORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ZORV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller must not hold the lock: the function takes it.
#define EXCLUDES(...) ZORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes or gives up the lock and returns with it so.
#define ACQUIRE(...) ZORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ZORV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ZORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZORV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) ZORV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) ZORV_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
// The function fails (aborts) unless the lock is held.
#define ASSERT_CAPABILITY(lock) ZORV_THREAD_ANNOTATION(assert_capability(lock))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(lock) ZORV_THREAD_ANNOTATION(lock_returned(lock))

// The function is not checked: for code whose locking the analysis cannot
// follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS ZORV_THREAD_ANNOTATION(no_thread_safety_analysis)
