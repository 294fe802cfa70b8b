// Stand-ins for the parts of the Windows C run time whose behaviour games depend on.
//
// crt_srand / crt_rand: the run time's own linear congruential generator (state * 214013 + 2531011, result
// bits 16 to 30), one state per thread, seeded with 1 when a thread first draws. Data and save files are
// scrambled with it, so it must be exactly this generator, never the C library's rand.
// crt_rename: renames a file but, as on Windows, fails when the new name exists already.
#pragma once

namespace Win32 {

// Termination requests (SIGTERM and SIGINT). After HoldTerminationSignals (called first thing, before anything
// starts SDL, which then leaves these signals to us) either one ends the process at once with the status of a
// terminated process (143): a start-up never waits on anything with the request lost. After
// PassTerminationSignalsToWindows (once the program's window takes messages) a signal becomes a request that the
// message pump hands to every top-level window as WM_CLOSE, so the program ends in order. A signal the process
// was started with ignored stays ignored. TakeTerminationRequest is the pump's: true once per request.
void HoldTerminationSignals();
void PassTerminationSignalsToWindows();
bool TakeTerminationRequest();

void crt_srand(unsigned int seed);
int crt_rand();
int crt_rename(const char* from, const char* to);  // 0 on success, -1 on failure

}  // namespace Win32
