// The C++ runtime's few pieces the tool uses.  The standard headers leave
// these to libstdc++ (or libc++); written here, the binary needs libc
// alone, and a fix to the C++ library never waits on a rebuild of it.
#include "runtime.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string> // the hooks' declarations

namespace
{

void *allocate(std::size_t n)
{
    // operator new(0) must give a pointer of its own.
    if (void *p = sys_allocate(n == 0 ? 1 : n))
        return p;
    sys_out_of_memory();
}

} // namespace

void *operator new(std::size_t n)
{
    return allocate(n);
}

void *operator new[](std::size_t n)
{
    return allocate(n);
}

void operator delete(void *p) noexcept
{
    sys_release(p);
}

void operator delete[](void *p) noexcept
{
    sys_release(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    sys_release(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    sys_release(p);
}

// The headers declare this one instantiated in the C++ library; an
// unoptimised build calls its constructor and destructor there.
template class std::allocator<char>;

// The hooks of libstdc++'s headers, each where it would throw.  A size
// past what a string or vector can hold is a request for memory that
// cannot be met; the rest are faults of the tool's own.
namespace std
{

void __throw_bad_alloc()
{
    sys_out_of_memory();
}

void __throw_bad_array_new_length()
{
    sys_out_of_memory();
}

void __throw_length_error(const char *)
{
    sys_out_of_memory();
}

void __throw_logic_error(const char *)
{
    std::abort();
}

void __throw_out_of_range(const char *)
{
    std::abort();
}

void __throw_out_of_range_fmt(const char *, ...)
{
    std::abort();
}

void __throw_invalid_argument(const char *)
{
    std::abort();
}

void __throw_bad_function_call()
{
    std::abort();
}

} // namespace std
