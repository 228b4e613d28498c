/*
 * formatting.h
 *	  Case conversion of strings in the database encoding.
 */
#ifndef VQ_UTILS_FORMATTING_H
#define VQ_UTILS_FORMATTING_H

#include "c.h"

/*
 * Lower-case, upper-case or title-case nbytes of buff (stopping early at a
 * NUL) under the character classification of a collation: a new
 * NUL-terminated string in the current memory context, or null for a null
 * buff.  Collation 0 is an error unless the default classification is C.
 * The _nul forms take a NUL-terminated string.
 */
extern char *str_tolower(const char *buff, size_t nbytes, Oid collid);
extern char *str_toupper(const char *buff, size_t nbytes, Oid collid);
extern char *str_initcap(const char *buff, size_t nbytes, Oid collid);
extern char *str_tolower_nul(const char *buff, Oid collid);
extern char *str_toupper_nul(const char *buff, Oid collid);
extern char *str_initcap_nul(const char *buff, Oid collid);

/* The same with only the ASCII letters changed, whatever the locale. */
extern char *asc_tolower(const char *buff, size_t nbytes);
extern char *asc_toupper(const char *buff, size_t nbytes);
extern char *asc_initcap(const char *buff, size_t nbytes);
extern char *ascii_lower_copy(const char *buff);
extern char *ascii_upper_copy(const char *buff);

#endif							/* VQ_UTILS_FORMATTING_H */
