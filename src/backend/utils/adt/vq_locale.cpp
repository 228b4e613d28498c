/*
 * vq_locale.cpp
 *	  Permanent changes of the server's process locale.
 *
 * Collation and character classes are fixed for the life of a process (at
 * start, and by a session once it knows its database), and the remaining
 * categories are set at start.  Each change is exported to the environment
 * as well, so that programs the server starts see the same locale.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "port/vq_strings.h"
#include "utils/vq_locale.h"

const char *
vq_perm_setlocale(int category, const char *locale)
{
	const char *envvar;

	switch (category)
	{
		case LC_COLLATE:
			envvar = "LC_COLLATE";
			break;
		case LC_CTYPE:
			envvar = "LC_CTYPE";
			break;
		case LC_MESSAGES:
			envvar = "LC_MESSAGES";
			break;
		case LC_MONETARY:
			envvar = "LC_MONETARY";
			break;
		case LC_NUMERIC:
			envvar = "LC_NUMERIC";
			break;
		case LC_TIME:
			envvar = "LC_TIME";
			break;
		default:
			elog(FATAL, "unrecognized LC category: %d", category);
	}

	const char *result = setlocale(category, locale);

	if (result == nullptr)
		return nullptr;

	/*
	 * setenv copies the name.  Failing to export is no reason to refuse the
	 * locale, which is in force already; it only runs out of memory.
	 */
	(void) setenv(envvar, result, 1);
	return result;
}

/* ---- Hooks of the locale settings ---- */

bool		CurrentLocaleConvValid = false;
bool		CurrentLCTimeValid = false;

namespace
{
/*
 * Whether the system accepts locale for category: try it and put the old
 * one back.  An empty message locale always passes (it means "from the
 * environment").
 */
bool
check_locale(int category, const char *locale)
{
	const char *current = setlocale(category, nullptr);

	if (current == nullptr)
		return false;
	char	   *save = pstrdup(current);
	const bool	ok = setlocale(category, locale) != nullptr;

	if (setlocale(category, save) == nullptr)
		ereport(WARNING, (errmsg("failed to restore old locale \"%s\"", save)));
	pfree(save);
	return ok;
}
}

bool
check_locale_messages(char **newval, void **extra, GucSource source)
{
	return **newval == '\0' || check_locale(LC_MESSAGES, *newval);
}

void
assign_locale_messages(const char *newval, void *extra)
{
	(void) vq_perm_setlocale(LC_MESSAGES, newval);
}

/* stand-in [locale-hooks] until locale-aware formatting */
bool
check_locale_monetary(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_MONETARY, *newval);
}

void
assign_locale_monetary(const char *newval, void *extra)
{
	CurrentLocaleConvValid = false;
}

bool
check_locale_numeric(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_NUMERIC, *newval);
}

void
assign_locale_numeric(const char *newval, void *extra)
{
	CurrentLocaleConvValid = false;
}

bool
check_locale_time(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_TIME, *newval);
}

void
assign_locale_time(const char *newval, void *extra)
{
	CurrentLCTimeValid = false;
}

/*
 * Collations for character classification.  Until the collation catalog
 * exists, collations other than the built-in ones are those a process
 * registered with vq_collation_row_store.
 */
namespace
{
struct CollationRow
{
	Oid			oid;
	char		ctype[64];
	locale_t	locale;
};
CollationRow collation_rows[16];
int			ncollation_rows = 0;

CollationRow *
find_collation_row(Oid collation)
{
	for (int i = 0; i < ncollation_rows; i++)
		if (collation_rows[i].oid == collation)
			return &collation_rows[i];
	return nullptr;
}

bool
ctype_name_is_c(const char *name)
{
	return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}
}							/* namespace */

/* stand-in [collation-rows] until the collation catalog */
void
vq_collation_row_store(Oid collation, const char *collctype)
{
	CollationRow *row = find_collation_row(collation);
	if (row == nullptr)
	{
		if (ncollation_rows >= (int) lengthof(collation_rows))
			elog(ERROR, "too many collations registered");
		row = &collation_rows[ncollation_rows++];
		row->oid = collation;
		row->locale = nullptr;
	}
	strlcpy(row->ctype, collctype, sizeof(row->ctype));
}

bool
lc_ctype_is_c(Oid collation)
{
	static int	default_is_c = -1;

	if (collation == InvalidOid)
		return false;
	if (collation == collation_oid::C || collation == collation_oid::POSIX)
		return true;
	if (collation == collation_oid::default_)
	{
		if (default_is_c < 0)
		{
			const char *ctype = setlocale(LC_CTYPE, nullptr);
			default_is_c = ctype == nullptr || ctype_name_is_c(ctype);
		}
		return default_is_c != 0;
	}
	CollationRow *row = find_collation_row(collation);
	if (row == nullptr)
		elog(ERROR, "cache lookup failed for collation %u", collation);
	return ctype_name_is_c(row->ctype);
}

locale_t
vq_newlocale_from_collation(Oid collation)
{
	CollationRow *row = find_collation_row(collation);
	if (row == nullptr)
		elog(ERROR, "cache lookup failed for collation %u", collation);
	if (row->locale == nullptr)
	{
		row->locale = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, row->ctype, (locale_t) 0);
		if (row->locale == nullptr)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not create locale \"%s\": %m", row->ctype)));
	}
	return row->locale;
}
