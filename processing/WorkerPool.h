// WorkerPool: a small persistent set of threads that runs the bands of one picture operation
// (the raw chain, the enlargement of a stored picture) over the machine's cores.
//
// ParallelFor(count, work) calls work(i) once for every i in 0..count-1 and returns when all
// calls have returned; the calling thread takes part. The pool serves one operation at a time:
// a caller that finds it busy (another picture on another thread, or a call from inside a
// band) runs its items itself, so no caller ever waits for another caller's work and nothing
// can deadlock. The threads are started on first use and joined when the program ends.
#pragma once

#include <functional>

namespace WorkerPool {

// Number of threads that take part in ParallelFor, the caller included.
int Concurrency();

void ParallelFor(int count, const std::function<void(int)>& work);

}  // namespace WorkerPool
