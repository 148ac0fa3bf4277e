// The number of malloc arenas a program of ours keeps. glibc gives threads
// arenas of their own, up to eight per core; connection threads that end and
// start as clients come and go are attached to one arena after another, and
// what an arena other than the main one has held it keeps (it gives memory
// back only from the top of its heap), so the process grew without end under
// client churn while steady clients stayed flat; with two arenas it still grew
// at half the rate. One arena keeps it flat; the threads' own caches keep
// allocation from contending, and these programs allocate little per second.
#pragma once

namespace corvane {

inline constexpr int kMallocArenasMax = 1;

// Called first thing in main, before any thread starts. False when the C
// library refuses the setting (the program runs on with its default).
bool limit_malloc_arenas();

}  // namespace corvane
