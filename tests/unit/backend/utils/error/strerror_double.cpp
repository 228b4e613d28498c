/*
 * strerror_double.cpp
 *	  A stand-in for the C library's strerror_r in the error tests.
 *
 * The %m text of one chosen error number can be replaced (by any text, an
 * empty one or none at all), so that the tests reach what no real error
 * text on this platform shows: a '%' inside the text and the fallbacks for
 * missing texts.  Every other number gets the C library's own text.  The
 * definition here takes the place of the library's for the whole test
 * program.
 */
#include "strerror_double.h"

#include <dlfcn.h>

#include <cstring>

int			strerror_double_errno = -1;
const char *strerror_double_text = nullptr;

extern "C" char *
strerror_r(int errnum, char *buf, size_t buflen) noexcept
{
	using strerror_fn = char *(*)(int, char *, size_t);
	static strerror_fn real = reinterpret_cast<strerror_fn>(dlsym(RTLD_NEXT, "strerror_r"));

	if (errnum == strerror_double_errno)
		return const_cast<char *>(strerror_double_text);
	if (real == nullptr)
		return const_cast<char *>("strerror_r of the C library not found");
	return real(errnum, buf, buflen);
}
