/* Opened by many threads at once on its first call. */
long probe_thread_square(long x) { return x * x; }
