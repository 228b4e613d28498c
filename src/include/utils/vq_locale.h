/*
 * vq_locale.h
 *	  The process locale of the server.
 */
#ifndef VQ_UTILS_VQ_LOCALE_H
#define VQ_UTILS_VQ_LOCALE_H

#include <locale.h>

#include "utils/guc.h"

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

/*
 * Hooks of lc_messages, lc_monetary, lc_numeric and lc_time.  A check hook
 * accepts a name the system accepts for its category; the message locale
 * becomes the process's at once, the formatting locales are only recorded
 * (the server's own number and date output stays in "C").
 */
extern bool check_locale_messages(char **newval, void **extra, GucSource source);
extern void assign_locale_messages(const char *newval, void *extra);
extern bool check_locale_monetary(char **newval, void **extra, GucSource source);
extern void assign_locale_monetary(const char *newval, void *extra);
extern bool check_locale_numeric(char **newval, void **extra, GucSource source);
extern void assign_locale_numeric(const char *newval, void *extra);
extern bool check_locale_time(char **newval, void **extra, GucSource source);
extern void assign_locale_time(const char *newval, void *extra);

/* Set when a formatting locale changed and locale-dependent data must be read again. */
extern bool CurrentLocaleConvValid;
extern bool CurrentLCTimeValid;

/*
 * Collations as the regular-expression engine sees them: whether the
 * character classification is "C" or "POSIX", and the locale object of a
 * non-default collation (made on first use, kept for the process).
 */

extern bool lc_ctype_is_c(Oid collation);
extern locale_t vq_newlocale_from_collation(Oid collation);
/* Stand-in for the collation catalog: a collation and its LC_CTYPE name. */
extern void vq_collation_row_store(Oid collation, const char *collctype);

#endif /* VQ_UTILS_VQ_LOCALE_H */
