/*
 * chklocale.cpp
 *	  The character encoding of a locale, and the platform's locale call.
 *
 * The code set of a locale comes from the C library (nl_langinfo_l of
 * CODESET on a locale object made with newlocale), so finding it never
 * switches the process's own locale, not even for a moment.  The code-set
 * name is then looked up in a table that knows the spellings of several
 * systems.  Shared by the server and the client programs.
 */
#include "c.h"

#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <libintl.h>

#ifndef FRONTEND
#include "utils/elog.h"
#endif

namespace
{

struct EncodingMatch
{
	vq_enc		vq_enc_code;
	const char *system_enc_name;
};

}							/* namespace */

/* Searched in order without regard to case; the first match wins. */
static const EncodingMatch encoding_match_list[] = {
	{VQ_EUC_JP, "EUC-JP"},
	{VQ_EUC_JP, "eucJP"},
	{VQ_EUC_JP, "IBM-eucJP"},
	{VQ_EUC_JP, "sdeckanji"},
	{VQ_EUC_JP, "CP20932"},

	{VQ_EUC_CN, "EUC-CN"},
	{VQ_EUC_CN, "eucCN"},
	{VQ_EUC_CN, "IBM-eucCN"},
	{VQ_EUC_CN, "GB2312"},
	{VQ_EUC_CN, "dechanzi"},
	{VQ_EUC_CN, "CP20936"},

	{VQ_EUC_KR, "EUC-KR"},
	{VQ_EUC_KR, "eucKR"},
	{VQ_EUC_KR, "IBM-eucKR"},
	{VQ_EUC_KR, "deckorean"},
	{VQ_EUC_KR, "5601"},
	{VQ_EUC_KR, "CP51949"},

	{VQ_EUC_TW, "EUC-TW"},
	{VQ_EUC_TW, "eucTW"},
	{VQ_EUC_TW, "IBM-eucTW"},
	{VQ_EUC_TW, "cns11643"},

	{VQ_UTF8, "UTF-8"},
	{VQ_UTF8, "utf8"},
	{VQ_UTF8, "CP65001"},

	{VQ_LATIN1, "ISO-8859-1"},
	{VQ_LATIN1, "ISO8859-1"},
	{VQ_LATIN1, "iso88591"},
	{VQ_LATIN1, "CP28591"},

	{VQ_LATIN2, "ISO-8859-2"},
	{VQ_LATIN2, "ISO8859-2"},
	{VQ_LATIN2, "iso88592"},
	{VQ_LATIN2, "CP28592"},

	{VQ_LATIN3, "ISO-8859-3"},
	{VQ_LATIN3, "ISO8859-3"},
	{VQ_LATIN3, "iso88593"},
	{VQ_LATIN3, "CP28593"},

	{VQ_LATIN4, "ISO-8859-4"},
	{VQ_LATIN4, "ISO8859-4"},
	{VQ_LATIN4, "iso88594"},
	{VQ_LATIN4, "CP28594"},

	{VQ_LATIN5, "ISO-8859-9"},
	{VQ_LATIN5, "ISO8859-9"},
	{VQ_LATIN5, "iso88599"},
	{VQ_LATIN5, "CP28599"},

	{VQ_LATIN6, "ISO-8859-10"},
	{VQ_LATIN6, "ISO8859-10"},
	{VQ_LATIN6, "iso885910"},

	{VQ_LATIN7, "ISO-8859-13"},
	{VQ_LATIN7, "ISO8859-13"},
	{VQ_LATIN7, "iso885913"},

	{VQ_LATIN8, "ISO-8859-14"},
	{VQ_LATIN8, "ISO8859-14"},
	{VQ_LATIN8, "iso885914"},

	{VQ_LATIN9, "ISO-8859-15"},
	{VQ_LATIN9, "ISO8859-15"},
	{VQ_LATIN9, "iso885915"},
	{VQ_LATIN9, "CP28605"},

	{VQ_LATIN10, "ISO-8859-16"},
	{VQ_LATIN10, "ISO8859-16"},
	{VQ_LATIN10, "iso885916"},

	{VQ_KOI8R, "KOI8-R"},
	{VQ_KOI8R, "CP20866"},

	{VQ_KOI8U, "KOI8-U"},
	{VQ_KOI8U, "CP21866"},

	{VQ_WIN866, "CP866"},
	{VQ_WIN874, "CP874"},
	{VQ_WIN1250, "CP1250"},
	{VQ_WIN1251, "CP1251"},
	{VQ_WIN1251, "ansi-1251"},
	{VQ_WIN1252, "CP1252"},
	{VQ_WIN1253, "CP1253"},
	{VQ_WIN1254, "CP1254"},
	{VQ_WIN1255, "CP1255"},
	{VQ_WIN1256, "CP1256"},
	{VQ_WIN1257, "CP1257"},
	{VQ_WIN1258, "CP1258"},

	{VQ_ISO_8859_5, "ISO-8859-5"},
	{VQ_ISO_8859_5, "ISO8859-5"},
	{VQ_ISO_8859_5, "iso88595"},
	{VQ_ISO_8859_5, "CP28595"},

	{VQ_ISO_8859_6, "ISO-8859-6"},
	{VQ_ISO_8859_6, "ISO8859-6"},
	{VQ_ISO_8859_6, "iso88596"},
	{VQ_ISO_8859_6, "CP28596"},

	{VQ_ISO_8859_7, "ISO-8859-7"},
	{VQ_ISO_8859_7, "ISO8859-7"},
	{VQ_ISO_8859_7, "iso88597"},
	{VQ_ISO_8859_7, "CP28597"},

	{VQ_ISO_8859_8, "ISO-8859-8"},
	{VQ_ISO_8859_8, "ISO8859-8"},
	{VQ_ISO_8859_8, "iso88598"},
	{VQ_ISO_8859_8, "CP28598"},

	{VQ_SJIS, "SJIS"},
	{VQ_SJIS, "PCK"},
	{VQ_SJIS, "CP932"},
	{VQ_SJIS, "SHIFT_JIS"},

	{VQ_BIG5, "BIG5"},
	{VQ_BIG5, "BIG5HKSCS"},
	{VQ_BIG5, "Big5-HKSCS"},
	{VQ_BIG5, "CP950"},

	{VQ_GBK, "GBK"},
	{VQ_GBK, "CP936"},

	{VQ_UHC, "UHC"},
	{VQ_UHC, "CP949"},

	{VQ_JOHAB, "JOHAB"},
	{VQ_JOHAB, "CP1361"},

	{VQ_GB18030, "GB18030"},
	{VQ_GB18030, "CP54936"},

	{VQ_SHIFT_JIS_2004, "SJIS_2004"},

	{VQ_SQL_ASCII, "US-ASCII"},
	/* The C library's name of plain ASCII ("C" and "POSIX" locales). */
	{VQ_SQL_ASCII, "ANSI_X3.4-1968"},
};

static_assert(sizeof(encoding_match_list) / sizeof(encoding_match_list[0]) == 111);

const char *
vqwin32_setlocale(int category, const char *locale)
{
	/* The locale names of this platform need no rewriting. */
	return setlocale(category, locale);
}

/* The code set of the named locale, or "" when the system refuses it. */
static bool
locale_codeset(const char *name, char *codeset, size_t size)
{
	locale_t	loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));

	if (loc == static_cast<locale_t>(nullptr))
		return false;

	const char *sys = nl_langinfo_l(CODESET, loc);

	strlcpy(codeset, sys != nullptr ? sys : "", size);
	freelocale(loc);
	return true;
}

int
vq_get_encoding_from_locale(const char *ctype, bool write_message)
{
	char		current[256];
	char		codeset[128];

	if (ctype == nullptr)
	{
		const char *name = vqwin32_setlocale(LC_CTYPE, nullptr);

		if (name == nullptr)
			return -1;
		strlcpy(current, name, sizeof current);
		ctype = current;
	}
	if (vq_strcasecmp(ctype, "C") == 0 || vq_strcasecmp(ctype, "POSIX") == 0)
		return VQ_SQL_ASCII;
	if (!locale_codeset(ctype, codeset, sizeof codeset) || codeset[0] == '\0')
		return -1;

	for (const EncodingMatch &m : encoding_match_list)
		if (vq_strcasecmp(codeset, m.system_enc_name) == 0)
			return m.vq_enc_code;

	if (write_message)
	{
#ifdef FRONTEND
		vq_fprintf(stderr, gettext("could not determine encoding for locale \"%s\": codeset is \"%s\""),
				   ctype, codeset);
		fputc('\n', stderr);
		vq_fprintf(stderr, gettext("Please report this to <%s>."), VQ_BUGREPORT);
		fputc('\n', stderr);
#else
		ereport(WARNING,
				(errmsg("could not determine encoding for locale \"%s\": codeset is \"%s\"",
						ctype, codeset),
				 errdetail("Please report this to <%s>.", VQ_BUGREPORT)));
#endif
	}
	return -1;
}
