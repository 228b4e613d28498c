/*
 * vq_locale.cpp
 *	  The server's locales: permanent changes of the process locale, the
 *	  hooks of the locale settings, the cached numeric, monetary and time
 *	  names of the formatting locales, collations and their locale objects,
 *	  and conversions between the database encoding and wide characters.
 *
 * Collation and character classes are fixed for the life of a process (at
 * start, and by a session once it knows its database), and the remaining
 * categories are set at start.  Each change is exported to the environment
 * as well, so that programs the server starts see the same locale.
 */
#include "vortaq.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <wchar.h>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_collation.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "utils/errcodes.h"
#include "utils/hsearch.h"
#include "utils/syscache.h"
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

	/* What the default collation was found to be no longer holds. */
	vq_locale_forget_process_flags();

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

bool
check_locale(int category, const char *locale, char **canonname)
{
	if (canonname != nullptr)
		*canonname = nullptr;

	const char *current = setlocale(category, nullptr);

	if (current == nullptr)
		return false;
	char	   *save = pstrdup(current);
	const char *result = setlocale(category, locale);

	if (result != nullptr && canonname != nullptr)
		*canonname = pstrdup(result);
	if (setlocale(category, save) == nullptr)
		ereport(WARNING, (errmsg("failed to restore old locale \"%s\"", save)));
	pfree(save);
	return result != nullptr;
}

namespace
{
/*
 * The language and country of a message locale name ("de_DE.UTF-8@euro"
 * gives "de_DE"), the form the translation library looks up; "C" for the
 * C locale in any letter case; null when the system has no such locale.
 */
const char *
iso_locale_name(const char *locale, char *buf, size_t size)
{
	if (vq_strcasecmp(locale, "c") == 0 || vq_strcasecmp(locale, "posix") == 0)
		return "C";

	locale_t	loc = newlocale(LC_CTYPE_MASK, locale, (locale_t) 0);

	if (loc == (locale_t) 0)
		return nullptr;
	freelocale(loc);
	strlcpy(buf, locale, size);
	buf[strcspn(buf, ".@")] = '\0';
	return buf;
}
}							/* namespace */

bool
check_locale_messages(char **newval, void **extra, GucSource source)
{
	/* Any name is taken: the translation library falls back by itself. */
	return **newval != '\0' || source == VQC_S_DEFAULT;
}

void
assign_locale_messages(const char *newval, void *extra)
{
	static char iso_name[32];

	if (*newval == '\0')
		return;

	/* Errors are ignored: untranslated messages are the fallback. */
	(void) setlocale(LC_MESSAGES, newval);

	const char *exported = iso_locale_name(newval, iso_name, sizeof(iso_name));

	(void) setenv("LC_MESSAGES", exported != nullptr ? exported : newval, 1);
}

bool
check_locale_monetary(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_MONETARY, *newval, nullptr);
}

void
assign_locale_monetary(const char *newval, void *extra)
{
	CurrentLocaleConvValid = false;
}

bool
check_locale_numeric(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_NUMERIC, *newval, nullptr);
}

void
assign_locale_numeric(const char *newval, void *extra)
{
	CurrentLocaleConvValid = false;
}

bool
check_locale_time(char **newval, void **extra, GucSource source)
{
	return check_locale(LC_TIME, *newval, nullptr);
}

void
assign_locale_time(const char *newval, void *extra)
{
	CurrentLCTimeValid = false;
}

/* ---- Data of the formatting locales ---- */

/*
 * Neither cache switches a locale of the process or of its thread: each
 * reads its locale through a locale object of its own, freed however the
 * build ends, so an error part way leaves the locales as they were.
 */

namespace
{
/*
 * The error of a locale object that newlocale refused (errno says why).
 * glibc remembers a name it found no data for and refuses it again
 * without setting errno: that is the same missing data.
 */
void
report_newlocale_failure(const char *name)
{
	if (errno == 0)
		errno = ENOENT;

	bool		no_data = (errno == ENOENT);

	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("could not create locale \"%s\": %m", name),
			 no_data ?
			 errdetail("The operating system could not find any locale data for the locale name \"%s\".",
					   name) : 0));
}

/* The current value of a locale setting. */
const char *
locale_setting(const char *name)
{
	return GetConfigOption(name, false, false);
}

char *
plain_strdup(const char *s)
{
	return strdup(s);
}

/* A locale object of the given categories, freed when it goes out of scope. */
class OwnedLocale
{
  public:
	OwnedLocale(int mask, const char *name)
		: loc_((errno = 0, newlocale(mask, name, (locale_t) 0)))
	{
		if (loc_ == (locale_t) 0)
			report_newlocale_failure(name);
	}
	~OwnedLocale() { freelocale(loc_); }
	OwnedLocale(const OwnedLocale &) = delete;
	OwnedLocale &operator=(const OwnedLocale &) = delete;

	locale_t	get() const { return loc_; }

  private:
	locale_t	loc_;
};

/* Strings copied with vq_locale_strdup, freed on an error unless kept. */
class LocaleStrings
{
  public:
	LocaleStrings(char **slots, int count)
		: slots_(slots), count_(count)
	{
		for (int i = 0; i < count; i++)
			slots_[i] = nullptr;
	}
	~LocaleStrings()
	{
		if (!kept_)
			for (int i = 0; i < count_; i++)
				free(slots_[i]);
	}
	LocaleStrings(const LocaleStrings &) = delete;
	LocaleStrings &operator=(const LocaleStrings &) = delete;

	void		keep() { kept_ = true; }

  private:
	char	  **slots_;
	int			count_;
	bool		kept_ = false;
};

/*
 * A copy of locale text, converted from encoding (-1: unknown, copied as it
 * is) to the database encoding.
 */
char *
locale_text_copy(const char *src, int encoding)
{
	char	   *converted = const_cast<char *>(src);

	if (encoding >= 0)
		converted = reinterpret_cast<char *>(
			vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(converted),
									  (int) strlen(src), encoding, GetDatabaseEncoding()));

	char	   *copy = vq_locale_strdup(converted);

	if (converted != src)
		pfree(converted);
	if (copy == nullptr)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	return copy;
}

char *
locale_bytes_copy(const char *src)
{
	return locale_text_copy(src, -1);
}

/* The one-byte value of a langinfo item. */
char
langinfo_char(nl_item item, locale_t loc)
{
	return *nl_langinfo_l(item, loc);
}

struct lconv CurrentLocaleConv;
bool		CurrentLocaleConvAllocated = false;

/* The ten strings of the record, in one order. */
char	  **
lconv_strings(struct lconv *lc, int i)
{
	char	  **fields[] = {&lc->decimal_point, &lc->thousands_sep, &lc->grouping,
		&lc->int_curr_symbol, &lc->currency_symbol, &lc->mon_decimal_point,
	&lc->mon_thousands_sep, &lc->mon_grouping, &lc->positive_sign, &lc->negative_sign};

	return fields[i];
}

constexpr int LCONV_STRINGS = 10;
}							/* namespace */

char	   *(*vq_locale_strdup)(const char *s) = plain_strdup;

struct lconv *
VQLC_localeconv(void)
{
	if (CurrentLocaleConvValid)
		return &CurrentLocaleConv;

	if (CurrentLocaleConvAllocated)
	{
		for (int i = 0; i < LCONV_STRINGS; i++)
		{
			free(*lconv_strings(&CurrentLocaleConv, i));
			*lconv_strings(&CurrentLocaleConv, i) = nullptr;
		}
		CurrentLocaleConvAllocated = false;
	}

	/* The code set of each category's text follows its own locale. */
	const char *locale_numeric = locale_setting("lc_numeric");
	const char *locale_monetary = locale_setting("lc_monetary");
	OwnedLocale numeric(LC_NUMERIC_MASK | LC_CTYPE_MASK, locale_numeric);
	OwnedLocale monetary(LC_MONETARY_MASK | LC_CTYPE_MASK, locale_monetary);
	char	   *s[LCONV_STRINGS];
	LocaleStrings owner(s, LCONV_STRINGS);
	int			numeric_encoding = vq_get_encoding_from_locale(locale_numeric, true);
	int			monetary_encoding = vq_get_encoding_from_locale(locale_monetary, true);
	locale_t	n = numeric.get();
	locale_t	m = monetary.get();

	s[0] = locale_text_copy(nl_langinfo_l(RADIXCHAR, n), numeric_encoding);
	s[1] = locale_text_copy(nl_langinfo_l(THOUSEP, n), numeric_encoding);
	s[2] = locale_bytes_copy(nl_langinfo_l(GROUPING, n));
	s[3] = locale_text_copy(nl_langinfo_l(INT_CURR_SYMBOL, m), monetary_encoding);
	s[4] = locale_text_copy(nl_langinfo_l(CURRENCY_SYMBOL, m), monetary_encoding);
	s[5] = locale_text_copy(nl_langinfo_l(MON_DECIMAL_POINT, m), monetary_encoding);
	s[6] = locale_text_copy(nl_langinfo_l(MON_THOUSANDS_SEP, m), monetary_encoding);
	s[7] = locale_bytes_copy(nl_langinfo_l(MON_GROUPING, m));
	s[8] = locale_text_copy(nl_langinfo_l(POSITIVE_SIGN, m), monetary_encoding);
	s[9] = locale_text_copy(nl_langinfo_l(NEGATIVE_SIGN, m), monetary_encoding);

	struct lconv *lc = &CurrentLocaleConv;

	for (int i = 0; i < LCONV_STRINGS; i++)
		*lconv_strings(lc, i) = s[i];
	lc->int_frac_digits = langinfo_char(INT_FRAC_DIGITS, m);
	lc->frac_digits = langinfo_char(FRAC_DIGITS, m);
	lc->p_cs_precedes = langinfo_char(P_CS_PRECEDES, m);
	lc->p_sep_by_space = langinfo_char(P_SEP_BY_SPACE, m);
	lc->n_cs_precedes = langinfo_char(N_CS_PRECEDES, m);
	lc->n_sep_by_space = langinfo_char(N_SEP_BY_SPACE, m);
	lc->p_sign_posn = langinfo_char(P_SIGN_POSN, m);
	lc->n_sign_posn = langinfo_char(N_SIGN_POSN, m);
	lc->int_p_cs_precedes = langinfo_char(INT_P_CS_PRECEDES, m);
	lc->int_p_sep_by_space = langinfo_char(INT_P_SEP_BY_SPACE, m);
	lc->int_n_cs_precedes = langinfo_char(INT_N_CS_PRECEDES, m);
	lc->int_n_sep_by_space = langinfo_char(INT_N_SEP_BY_SPACE, m);
	lc->int_p_sign_posn = langinfo_char(INT_P_SIGN_POSN, m);
	lc->int_n_sign_posn = langinfo_char(INT_N_SIGN_POSN, m);
	owner.keep();
	CurrentLocaleConvAllocated = true;
	CurrentLocaleConvValid = true;
	return lc;
}

char	   *lc_time_day_abbrevs[7];
char	   *lc_time_day_names[7];
char	   *lc_time_month_abbrevs[12];
char	   *lc_time_month_names[12];

namespace
{
/* One name of the time locale, formatted with fmt and kept in the database encoding. */
char *
time_name(const char *fmt, const struct tm *tm, locale_t loc, int encoding)
{
	char		buf[80];

	errno = 0;
	if (strftime_l(buf, sizeof(buf), fmt, tm, loc) == 0)
		elog(ERROR, "strftime(%s) failed: %m", fmt);
	return locale_text_copy(buf, encoding);
}
}							/* namespace */

void
cache_locale_time(void)
{
	if (CurrentLCTimeValid)
		return;

	const char *locale_time = locale_setting("lc_time");

	elog(DEBUG3, "cache_locale_time() executed; locale: \"%s\"", locale_time);

	OwnedLocale time_locale(LC_TIME_MASK | LC_CTYPE_MASK, locale_time);
	int			encoding = vq_get_encoding_from_locale(locale_time, true);
	locale_t	loc = time_locale.get();
	time_t		now = time(nullptr);
	struct tm	tm;

	localtime_r(&now, &tm);

	/* All names are made before any replaces the one it follows. */
	char	   *fresh[38];
	LocaleStrings owner(fresh, lengthof(fresh));

	for (int i = 0; i < 7; i++)
	{
		tm.tm_wday = i;
		fresh[i] = time_name("%a", &tm, loc, encoding);
		fresh[7 + i] = time_name("%A", &tm, loc, encoding);
	}
	for (int i = 0; i < 12; i++)
	{
		tm.tm_mon = i;
		tm.tm_mday = 1;
		fresh[14 + i] = time_name("%b", &tm, loc, encoding);
		fresh[26 + i] = time_name("%B", &tm, loc, encoding);
	}
	owner.keep();

	char	  **slots[38];

	for (int i = 0; i < 7; i++)
	{
		slots[i] = &lc_time_day_abbrevs[i];
		slots[7 + i] = &lc_time_day_names[i];
	}
	for (int i = 0; i < 12; i++)
	{
		slots[14 + i] = &lc_time_month_abbrevs[i];
		slots[26 + i] = &lc_time_month_names[i];
	}
	for (int i = 0; i < 38; i++)
	{
		free(*slots[i]);
		*slots[i] = fresh[i];
	}
	CurrentLCTimeValid = true;
}

/* ---- Collations ---- */

/*
 * The collation cache: per collation, whether its collate and ctype names
 * are C, and its locale object, made on first use.  Entries live in the top
 * memory context until the process ends; nothing removes one.
 */
namespace
{
struct CollationCacheEntry
{
	Oid			collation;		/* hash key */
	bool		collate_c;
	bool		ctype_c;
	bool		flags_known;
	CollationLocale locale_object;
};

DynaHashTable *collation_cache = nullptr;

/* The entry of a collation, entered empty when new. */
CollationCacheEntry *
collation_cache_entry(Oid collation)
{
	if (collation_cache == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof(ctl));
		ctl.key_size = sizeof(Oid);
		ctl.entry_size = sizeof(CollationCacheEntry);
		ctl.hash = oid_hash;
		collation_cache = hash_create("collation cache", 100, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	}

	bool		found = false;
	CollationCacheEntry *entry =
		static_cast<CollationCacheEntry *>(hash_search(collation_cache, &collation, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		entry->flags_known = false;
		entry->locale_object = (locale_t) 0;
	}
	return entry;
}

/* Column numbers of the collation row's locale names. */

/* The collation's catalog row, which must exist; release it with ReleaseSysCache. */
HeapTuple
collation_row(Oid collation)
{
	HeapTuple	tup = SearchSysCache(CollationByOid, ObjectIdGetDatum(collation));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for collation %u", collation);
		__builtin_unreachable();
	}
	return tup;
}

/* A locale name column of a collation row. */
const char *
collation_name_column(HeapTuple tup, AttrNumber attno)
{
	bool		isnull = true;
	Datum		value = SysCacheGetAttr(CollationByOid, tup, attno, &isnull);

	return isnull ? "" : NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(value)));
}
}							/* namespace */

namespace
{
bool
locale_name_is_c(const char *name)
{
	return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

/* Whether the process's LC_COLLATE and LC_CTYPE are C: -1 until first asked. */
int			default_collate_is_c = -1;
int			default_ctype_is_c = -1;

/* Whether the process locale of category is C; known once, kept (-1: not yet). */
bool
process_locale_is_c(int category, int *flag, const char *message)
{
	if (*flag < 0)
	{
		const char *name = setlocale(category, nullptr);

		if (name == nullptr)
			elog(ERROR, "%s", message);
		*flag = locale_name_is_c(name);
	}
	return *flag != 0;
}
}							/* namespace */

namespace
{
/*
 * Whether a collation's collate (or ctype) behaves as C: never for 0,
 * always for C and POSIX, from the process locale for the default.
 */
bool
collation_is_c(Oid collation, bool collate)
{
	if (collation == InvalidOid)
		return false;
	if (collation == collation_oid::default_)
		return collate ? process_locale_is_c(LC_COLLATE, &default_collate_is_c, "invalid LC_COLLATE setting")
			: process_locale_is_c(LC_CTYPE, &default_ctype_is_c, "invalid LC_CTYPE setting");
	if (collation == collation_oid::C || collation == collation_oid::POSIX)
		return true;

	CollationCacheEntry *entry = collation_cache_entry(collation);

	if (!entry->flags_known)
	{
		HeapTuple	tup = collation_row(collation);

		entry->collate_c = locale_name_is_c(collation_name_column(tup, Anum_vq_collation_collcollate));
		entry->ctype_c = locale_name_is_c(collation_name_column(tup, Anum_vq_collation_collctype));
		entry->flags_known = true;
		ReleaseSysCache(tup);
	}
	return collate ? entry->collate_c : entry->ctype_c;
}
}							/* namespace */

bool
lc_collate_is_c(Oid collation)
{
	return collation_is_c(collation, true);
}

bool
lc_ctype_is_c(Oid collation)
{
	return collation_is_c(collation, false);
}

CollationLocale
vq_newlocale_from_collation(Oid collation)
{
	if (collation == collation_oid::default_)
		return (locale_t) 0;

	CollationCacheEntry *entry = collation_cache_entry(collation);

	if (entry->locale_object == (locale_t) 0)
	{
		HeapTuple	tup = collation_row(collation);
		const char *collcollate = collation_name_column(tup, Anum_vq_collation_collcollate);

		if (strcmp(collcollate, collation_name_column(tup, Anum_vq_collation_collctype)) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("collations with different collate and ctype values are not supported on this platform")));

		errno = 0;

		locale_t	loc = newlocale(LC_ALL_MASK, collcollate, (locale_t) 0);

		if (loc == (locale_t) 0)
			report_newlocale_failure(collcollate);
		entry->locale_object = loc;
		ReleaseSysCache(tup);
	}
	return entry->locale_object;
}

/* ---- Wide characters ---- */

namespace
{
/* Makes locale the calling thread's for the conversions of glibc that have no _l form. */
class ThreadLocale
{
  public:
	explicit ThreadLocale(locale_t loc)
		: old_(loc != (locale_t) 0 ? uselocale(loc) : (locale_t) 0)
	{
	}
	~ThreadLocale()
	{
		if (old_ != (locale_t) 0)
			uselocale(old_);
	}
	ThreadLocale(const ThreadLocale &) = delete;
	ThreadLocale &operator=(const ThreadLocale &) = delete;

  private:
	locale_t	old_;
};

/* A code point that UTF-8 can carry. */
bool
is_unicode_scalar(wchar_t c)
{
	return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
}							/* namespace */

size_t
wchar2char(char *to, const wchar_t *from, size_t tolen, CollationLocale locale)
{
	if (tolen == 0)
		return 0;

	if (GetDatabaseEncoding() == VQ_UTF8)
	{
		size_t		n = 0;

		for (const wchar_t *w = from; *w != 0; w++)
		{
			unsigned char buf[4];

			if (!is_unicode_scalar(*w))
				return (size_t) -1;
			unicode_to_utf8((vq_wchar) *w, buf);

			size_t		len = (size_t) vq_utf_mblen(buf);

			if (n + len >= tolen)
				return (size_t) -1;		/* no room for it and the terminator */
			memcpy(to + n, buf, len);
			n += len;
		}
		to[n] = '\0';
		return n;
	}

	ThreadLocale thread_locale(locale);

	return wcstombs(to, from, tolen);
}

size_t
char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen, CollationLocale locale)
{
	if (tolen == 0)
		return 0;

	size_t		result;

	if (GetDatabaseEncoding() == VQ_UTF8)
	{
		const unsigned char *p = reinterpret_cast<const unsigned char *>(from);
		const unsigned char *end = p + fromlen;

		result = 0;
		while (p < end)
		{
			int			len = vq_utf_mblen(p);

			if (result + 1 >= tolen || len > end - p || !vq_utf8_islegal(p, len))
			{
				result = (size_t) -1;
				break;
			}
			to[result++] = (wchar_t) utf8_to_unicode(p);
			p += len;
		}
		if (result != (size_t) -1)
			to[result] = 0;
	}
	else
	{
		char	   *copy = pnstrdup(from, fromlen);

		{
			ThreadLocale thread_locale(locale);

			result = mbstowcs(to, copy, tolen);
		}
		pfree(copy);
	}

	if (result == (size_t) -1)
	{
		/* Invalid data in the database encoding is that error; else the locale's fault. */
		vq_verifymbstr(from, (int) fromlen, false);
		ereport(ERROR,
				(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
				 errmsg("invalid multibyte character for locale"),
				 errhint("The server's LC_CTYPE locale is probably incompatible with the database encoding.")));
	}
	return result;
}

void
vq_locale_forget_process_flags(void)
{
	default_collate_is_c = -1;
	default_ctype_is_c = -1;
}
