/*
 * vq_locale.h
 *	  The process locale of the server.
 */
#ifndef VQ_UTILS_VQ_LOCALE_H
#define VQ_UTILS_VQ_LOCALE_H

#include "c.h"

#include <clocale>

/*
 * Sets one locale category (LC_COLLATE, LC_CTYPE, LC_MESSAGES, LC_MONETARY,
 * LC_NUMERIC or LC_TIME) for the whole process and exports it as the
 * environment variable of the same name, so that child programs inherit
 * it.  An empty value takes the locale from the environment.  Returns the
 * name of the locale now in force (valid until the next locale change), or
 * null when the system refuses the value; then nothing changes.  Any other
 * category is FATAL.
 */
extern const char *vq_perm_setlocale(int category, const char *locale);

#endif /* VQ_UTILS_VQ_LOCALE_H */
