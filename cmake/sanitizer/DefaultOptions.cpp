// The AddressSanitizer settings that every program of the sanitizer and fuzz builds starts with.
//
// The leak check at exit scans, besides each thread's stack and static TLS, the dynamic TLS blocks that glibc
// gives modules loaded later (Mesa's driver and the LLVM it brings, among others). The sanitizer runtimes of
// GCC 12 and clang 14 learn such a block's extent by a guess: when the block starts 16 bytes past a page boundary,
// they take its start and size from the 16 bytes in front of it, where glibc 2.19 to 2.24 kept them. Newer glibc
// takes the block from plain malloc, and under AddressSanitizer those 16 bytes are the allocator's own chunk
// header: the "start" read is the allocating thread's number shifted left by 32 plus its stack's number, a low
// unmapped address, and the leak checker's tracer faults there ("Tracer caught signal 11: addr=0x2150") after
// every test has passed. Whether a block lands on such an address depends on the order of allocations across
// threads, so it happens now and then, more often on a busy machine.
//
// intercept_tls_get_addr=0 leaves those blocks to the ordinary scan, which reaches them all the same: glibc lists
// each thread's dynamic TLS blocks in its DTV, a heap block that the thread control block points to, and the
// control block lies inside the static TLS range that the check scans. So a block that only dynamic TLS points
// to is not reported, and a real leak still is. Options given in ASAN_OPTIONS apply on top of these.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
