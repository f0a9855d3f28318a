// C++'s new and delete in the Windows programs go to mimalloc. Its
// per-thread heaps keep the workers from queueing on the process heap's
// lock, which made each core added slower than the last (most under Wine,
// where counting on 15 workers took twice as long as on one). One
// definition for the whole program: the linker takes it from the core
// library before the C++ runtime's own.
#include <mimalloc-new-delete.h>
