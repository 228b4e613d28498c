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
 * Forgets whether the process's collate and ctype locales are C (decided
 * at first use): after the process changes them (vq_perm_setlocale does).
 */
extern void vq_locale_forget_process_flags(void);

/*
 * Whether the system accepts locale for category.  With canonname, the
 * name the system gives the locale is stored there (palloc'd; null when
 * refused).  The category is tried and put back.
 */
extern bool check_locale(int category, const char *locale, char **canonname);

/*
 * Hooks of lc_messages, lc_monetary, lc_numeric and lc_time.  The check
 * hooks of the formatting locales accept a name the system accepts; the
 * message locale accepts any non-empty name, and an empty one only as the
 * built-in default.  Assigning a formatting locale marks its cached data
 * stale; assigning the message locale adopts it for message translation
 * and exports it to the environment.
 */
extern bool check_locale_messages(char **newval, void **extra, GucSource source);
extern void assign_locale_messages(const char *newval, void *extra);
extern bool check_locale_monetary(char **newval, void **extra, GucSource source);
extern void assign_locale_monetary(const char *newval, void *extra);
extern bool check_locale_numeric(char **newval, void **extra, GucSource source);
extern void assign_locale_numeric(const char *newval, void *extra);
extern bool check_locale_time(char **newval, void **extra, GucSource source);
extern void assign_locale_time(const char *newval, void *extra);

/* Cleared when a formatting locale changed and its cached data must be read again. */
extern bool CurrentLocaleConvValid;
extern bool CurrentLCTimeValid;

/*
 * The numeric and monetary formatting of lc_numeric and lc_monetary, with
 * its strings in the database encoding; rebuilt on the first call after
 * either setting changed.  The process locale is never switched for it.
 */
extern struct lconv *VQLC_localeconv(void);

/* Localized day (index 0 = Sunday) and month (0 = January) names of lc_time. */
extern char *lc_time_day_abbrevs[7];
extern char *lc_time_day_names[7];
extern char *lc_time_month_abbrevs[12];
extern char *lc_time_month_names[12];

/* Fills the four name arrays from lc_time when they are stale. */
extern void cache_locale_time(void);

/*
 * The routine that copies the strings the two caches above keep (strdup;
 * null when out of memory).  Tests replace it to fail on purpose.
 */
extern char *(*vq_locale_strdup)(const char *s);

/*
 * Collations: whether the collation (100 = the database default, 950 and
 * 951 = C and POSIX) orders by bytes / classifies as ASCII, and the
 * locale object of a collation other than the default (made on first use
 * from the collation's catalog row, kept for the process; null for the
 * default, which uses the process locale).
 */
typedef locale_t CollationLocale;

extern bool lc_collate_is_c(Oid collation);
extern bool lc_ctype_is_c(Oid collation);
extern CollationLocale vq_newlocale_from_collation(Oid collation);


/*
 * Conversions between the database encoding and wide characters (wchar_t,
 * 32 bits: one unit is one character) under a collation's locale or, for
 * null, the process locale.
 *
 * wchar2char writes the zero-terminated wide string from into to (at most
 * tolen bytes, terminator included) and returns the bytes written without
 * the terminator, or (size_t) -1.
 *
 * char2wchar converts fromlen bytes into at most tolen units (terminator
 * included) and returns the units written without the terminator; input
 * the locale cannot convert is an error.
 */
extern size_t wchar2char(char *to, const wchar_t *from, size_t tolen, CollationLocale locale);
extern size_t char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen,
						 CollationLocale locale);

#endif /* VQ_UTILS_VQ_LOCALE_H */
