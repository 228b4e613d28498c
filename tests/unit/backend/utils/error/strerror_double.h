/*
 * strerror_double.h
 *	  Control of the strerror_r stand-in of the error tests (see
 *	  strerror_double.cpp).
 */
#ifndef VQ_TESTS_STRERROR_DOUBLE_H
#define VQ_TESTS_STRERROR_DOUBLE_H

/* strerror_r(strerror_double_errno) returns strerror_double_text (may be null). */
extern int	strerror_double_errno;
extern const char *strerror_double_text;

/* Replaces the text of one error number for the life of the object. */
class ScopedStrerror
{
public:
	ScopedStrerror(int errnum, const char *text)
	{
		strerror_double_errno = errnum;
		strerror_double_text = text;
	}
	~ScopedStrerror()
	{
		strerror_double_errno = -1;
		strerror_double_text = nullptr;
	}
	ScopedStrerror(const ScopedStrerror &) = delete;
	ScopedStrerror &operator=(const ScopedStrerror &) = delete;
};

#endif /* VQ_TESTS_STRERROR_DOUBLE_H */
