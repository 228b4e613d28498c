/*
 * gethostbyname.cpp
 *	  Host-name lookup in the system's host database.
 *
 * The fallback resolver looks non-numeric host names up here.  With a
 * caller's entry and buffer the lookup is the reentrant one, so the result
 * belongs to the caller and threads of a client program cannot overwrite
 * each other's entries; without them it falls back to the C library's
 * static entry.
 */
#include "c.h"

#include <netdb.h>

#include "port/vq_getaddrinfo.h"

int
wqGethostbyname(const char *name, struct hostent *resultbuf, char *buffer, size_t buflen,
				struct hostent **result, int *herrno)
{
	struct hostent *entry = nullptr;
	int			err = 0;

	if (resultbuf != nullptr && buffer != nullptr && buflen > 0)
	{
		if (gethostbyname_r(name, resultbuf, buffer, buflen, &entry, &err) != 0)
			entry = nullptr;
		if (entry == nullptr && err == 0)
			err = NO_RECOVERY;
	}
	else
	{
		entry = gethostbyname(name);
		if (entry == nullptr)
			err = h_errno;
	}

	*result = entry;
	if (herrno)
		*herrno = entry ? 0 : err;
	return entry ? 0 : -1;
}
