/*
 * dup2_double.cpp
 *	  A stand-in for the C library's dup2 in the error tests.
 *
 * DebugFileOpen opens its file once to check it and then points standard
 * error (and maybe standard output) at it with dup2; no real file lets the
 * first step succeed and the second fail, so the tests make dup2 fail for
 * one chosen descriptor.  Every other call goes to the C library.  The
 * definition here takes the place of the library's for the whole test
 * program.
 */
#include "dup2_double.h"

#include <dlfcn.h>

#include <cerrno>

int			dup2_double_target = -1;
int			dup2_double_errno = 0;

extern "C" int
dup2(int oldfd, int newfd) noexcept
{
	using dup2_fn = int (*)(int, int);
	static dup2_fn real = reinterpret_cast<dup2_fn>(dlsym(RTLD_NEXT, "dup2"));

	if (newfd == dup2_double_target || real == nullptr)
	{
		errno = real == nullptr ? ENOSYS : dup2_double_errno;
		return -1;
	}
	return real(oldfd, newfd);
}
