// runtime.h - the little of a C++ runtime the tool needs, so that the
// binary loads no C++ library: operator new and delete, and the hooks
// the standard headers call where they would throw.
//
// Calling sequence: none; the compiler calls operator new and delete, and
// the standard library's templates call the std::__throw_* hooks.  Each
// platform defines the three primitives below.
//
// Error contract: the tool is built without exceptions, so nothing here
// throws.  An allocation that fails, or one too large to ask for, ends the
// run through sys_out_of_memory: config.$$$ is removed first, the run says
// "cfgset: memory: <the system's words>" and exits 1.  A hook that means
// a fault in the tool (an index out of range, an empty std::function)
// aborts, and the fatal signal's clean-up removes config.$$$.
#pragma once

#include <cstddef>

// Memory from the system, nullptr when there is none; sys_release takes
// back what sys_allocate gave, or nullptr.
void *sys_allocate(std::size_t n);
void sys_release(void *p);

// Removes config.$$$ through the temporary file's clean-up, says the
// message and exits with status 1.  It allocates nothing.
[[noreturn]] void sys_out_of_memory();
