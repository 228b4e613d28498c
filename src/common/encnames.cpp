/*
 * encnames.cpp
 *	  The names of the character encodings: canonical names and Windows
 *	  code pages by identifier, the accepted aliases, and the code-set names
 *	  of the message catalogs.
 *
 * A user's name is matched after normalisation (lower case, letters and
 * digits only), so "UTF-8", "utf_8" and "Utf8" are one name.  Shared by the
 * server and the client programs.
 */
#include "c.h"

#include "mb/vq_wchar.h"

#include <cctype>
#include <cstring>

#ifdef FRONTEND
#include <libintl.h>

#include "port/vq_snprintf.h"
#endif

#ifndef FRONTEND
#include "utils/elog.h"
#endif

/* Sorted by alias, byte-wise; the lookup bisects it. */
const vq_encname vq_encname_tbl[] = {
	{"abc", VQ_WIN1258},
	{"alt", VQ_WIN866},
	{"big5", VQ_BIG5},
	{"euccn", VQ_EUC_CN},
	{"eucjis2004", VQ_EUC_JIS_2004},
	{"eucjp", VQ_EUC_JP},
	{"euckr", VQ_EUC_KR},
	{"euctw", VQ_EUC_TW},
	{"gb18030", VQ_GB18030},
	{"gbk", VQ_GBK},
	{"iso88591", VQ_LATIN1},
	{"iso885910", VQ_LATIN6},
	{"iso885913", VQ_LATIN7},
	{"iso885914", VQ_LATIN8},
	{"iso885915", VQ_LATIN9},
	{"iso885916", VQ_LATIN10},
	{"iso88592", VQ_LATIN2},
	{"iso88593", VQ_LATIN3},
	{"iso88594", VQ_LATIN4},
	{"iso88595", VQ_ISO_8859_5},
	{"iso88596", VQ_ISO_8859_6},
	{"iso88597", VQ_ISO_8859_7},
	{"iso88598", VQ_ISO_8859_8},
	{"iso88599", VQ_LATIN5},
	{"johab", VQ_JOHAB},
	{"koi8", VQ_KOI8R},
	{"koi8r", VQ_KOI8R},
	{"koi8u", VQ_KOI8U},
	{"latin1", VQ_LATIN1},
	{"latin10", VQ_LATIN10},
	{"latin2", VQ_LATIN2},
	{"latin3", VQ_LATIN3},
	{"latin4", VQ_LATIN4},
	{"latin5", VQ_LATIN5},
	{"latin6", VQ_LATIN6},
	{"latin7", VQ_LATIN7},
	{"latin8", VQ_LATIN8},
	{"latin9", VQ_LATIN9},
	{"mskanji", VQ_SJIS},
	{"muleinternal", VQ_MULE_INTERNAL},
	{"shiftjis", VQ_SJIS},
	{"shiftjis2004", VQ_SHIFT_JIS_2004},
	{"sjis", VQ_SJIS},
	{"sqlascii", VQ_SQL_ASCII},
	{"tcvn", VQ_WIN1258},
	{"tcvn5712", VQ_WIN1258},
	{"uhc", VQ_UHC},
	{"unicode", VQ_UTF8},
	{"utf8", VQ_UTF8},
	{"vscii", VQ_WIN1258},
	{"win", VQ_WIN1251},
	{"win1250", VQ_WIN1250},
	{"win1251", VQ_WIN1251},
	{"win1252", VQ_WIN1252},
	{"win1253", VQ_WIN1253},
	{"win1254", VQ_WIN1254},
	{"win1255", VQ_WIN1255},
	{"win1256", VQ_WIN1256},
	{"win1257", VQ_WIN1257},
	{"win1258", VQ_WIN1258},
	{"win866", VQ_WIN866},
	{"win874", VQ_WIN874},
	{"win932", VQ_SJIS},
	{"win936", VQ_GBK},
	{"win949", VQ_UHC},
	{"win950", VQ_BIG5},
	{"windows1250", VQ_WIN1250},
	{"windows1251", VQ_WIN1251},
	{"windows1252", VQ_WIN1252},
	{"windows1253", VQ_WIN1253},
	{"windows1254", VQ_WIN1254},
	{"windows1255", VQ_WIN1255},
	{"windows1256", VQ_WIN1256},
	{"windows1257", VQ_WIN1257},
	{"windows1258", VQ_WIN1258},
	{"windows866", VQ_WIN866},
	{"windows874", VQ_WIN874},
	{"windows932", VQ_SJIS},
	{"windows936", VQ_GBK},
	{"windows949", VQ_UHC},
	{"windows950", VQ_BIG5},
	{nullptr, VQ_SQL_ASCII}
};

// The last entry, with its null alias, is a sentinel and is left out of the count. The bisection
// uses this size to place its upper bound, so counting the sentinel would let a probe read through
// a null name.
const unsigned int vq_encname_tbl_sz = sizeof(vq_encname_tbl) / sizeof(vq_encname_tbl[0]) - 1;

// Adding or dropping an alias means changing this number too. It checks only the count; the sort
// order has to be kept by hand.
static_assert(sizeof(vq_encname_tbl) / sizeof(vq_encname_tbl[0]) - 1 == 81);

// Indexed directly by encoding identifier, so each row must stand at the position equal to its own
// encoding value. The last column is the Windows code page, 0 where none is recorded. Pages are
// not unique: EUC_JP and EUC_JIS_2004 both carry 20932, so a page alone does not identify an
// encoding.
const vq_enc2name vq_enc2name_tbl[] = {
	{"SQL_ASCII", VQ_SQL_ASCII, 0},
	{"EUC_JP", VQ_EUC_JP, 20932},
	{"EUC_CN", VQ_EUC_CN, 20936},
	{"EUC_KR", VQ_EUC_KR, 51949},
	{"EUC_TW", VQ_EUC_TW, 0},
	{"EUC_JIS_2004", VQ_EUC_JIS_2004, 20932},
	{"UTF8", VQ_UTF8, 65001},
	{"MULE_INTERNAL", VQ_MULE_INTERNAL, 0},
	{"LATIN1", VQ_LATIN1, 28591},
	{"LATIN2", VQ_LATIN2, 28592},
	{"LATIN3", VQ_LATIN3, 28593},
	{"LATIN4", VQ_LATIN4, 28594},
	{"LATIN5", VQ_LATIN5, 28599},
	{"LATIN6", VQ_LATIN6, 0},
	{"LATIN7", VQ_LATIN7, 0},
	{"LATIN8", VQ_LATIN8, 0},
	{"LATIN9", VQ_LATIN9, 28605},
	{"LATIN10", VQ_LATIN10, 0},
	{"WIN1256", VQ_WIN1256, 1256},
	{"WIN1258", VQ_WIN1258, 1258},
	{"WIN866", VQ_WIN866, 866},
	{"WIN874", VQ_WIN874, 874},
	{"KOI8R", VQ_KOI8R, 20866},
	{"WIN1251", VQ_WIN1251, 1251},
	{"WIN1252", VQ_WIN1252, 1252},
	{"ISO_8859_5", VQ_ISO_8859_5, 28595},
	{"ISO_8859_6", VQ_ISO_8859_6, 28596},
	{"ISO_8859_7", VQ_ISO_8859_7, 28597},
	{"ISO_8859_8", VQ_ISO_8859_8, 28598},
	{"WIN1250", VQ_WIN1250, 1250},
	{"WIN1253", VQ_WIN1253, 1253},
	{"WIN1254", VQ_WIN1254, 1254},
	{"WIN1255", VQ_WIN1255, 1255},
	{"WIN1257", VQ_WIN1257, 1257},
	{"KOI8U", VQ_KOI8U, 21866},
	{"SJIS", VQ_SJIS, 932},
	{"BIG5", VQ_BIG5, 950},
	{"GBK", VQ_GBK, 936},
	{"UHC", VQ_UHC, 0},
	{"GB18030", VQ_GB18030, 54936},
	{"JOHAB", VQ_JOHAB, 0},
	{"SHIFT_JIS_2004", VQ_SHIFT_JIS_2004, 932}
};

// Catches a missing or surplus row at compile time, but not two rows swapped.
static_assert(sizeof(vq_enc2name_tbl) / sizeof(vq_enc2name_tbl[0]) == _VQ_LAST_ENCODING_);

// Not in identifier order and without rows for some encodings, such as VQ_SJIS and VQ_GBK, so it
// has to be searched rather than indexed. The end is marked by the null name, not by the encoding
// beside it, which is a real identifier.
const vq_enc2gettext vq_enc2gettext_tbl[] = {
	{VQ_UTF8, "UTF-8"},
	{VQ_LATIN1, "LATIN1"},
	{VQ_LATIN2, "LATIN2"},
	{VQ_LATIN3, "LATIN3"},
	{VQ_LATIN4, "LATIN4"},
	{VQ_ISO_8859_5, "ISO-8859-5"},
	{VQ_ISO_8859_6, "ISO_8859-6"},
	{VQ_ISO_8859_7, "ISO-8859-7"},
	{VQ_ISO_8859_8, "ISO-8859-8"},
	{VQ_LATIN5, "LATIN5"},
	{VQ_LATIN6, "LATIN6"},
	{VQ_LATIN7, "LATIN7"},
	{VQ_LATIN8, "LATIN8"},
	{VQ_LATIN9, "LATIN-9"},
	{VQ_LATIN10, "LATIN10"},
	{VQ_KOI8R, "KOI8-R"},
	{VQ_KOI8U, "KOI8-U"},
	{VQ_WIN1250, "CP1250"},
	{VQ_WIN1251, "CP1251"},
	{VQ_WIN1252, "CP1252"},
	{VQ_WIN1253, "CP1253"},
	{VQ_WIN1254, "CP1254"},
	{VQ_WIN1255, "CP1255"},
	{VQ_WIN1256, "CP1256"},
	{VQ_WIN1257, "CP1257"},
	{VQ_WIN1258, "CP1258"},
	{VQ_WIN866, "CP866"},
	{VQ_WIN874, "CP874"},
	{VQ_EUC_CN, "EUC-CN"},
	{VQ_EUC_JP, "EUC-JP"},
	{VQ_EUC_KR, "EUC-KR"},
	{VQ_EUC_TW, "EUC-TW"},
	{VQ_EUC_JIS_2004, "EUC-JP"},
	{VQ_SQL_ASCII, nullptr}
};

/* Longest accepted name, terminator excluded (NAMEDATALEN - 1). */
constexpr size_t kMaxEncodingName = 63;

/* Keeps letters and digits, ASCII upper case folded to lower case. */
static char *
normalize_encoding_name(const char *key, char *newkey)
{
	char	   *np = newkey;

	for (const char *p = key; *p != '\0'; p++)
	{
		// isalnum is defined only for unsigned char values and EOF; a plain char above 127 may be
		// negative.
		unsigned char c = static_cast<unsigned char>(*p);

		// Each input byte yields at most one output byte, so newkey needs no more than strlen(key)
		// + 1 bytes.
		if (isalnum(c))
			*np++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
	}
	*np = '\0';
	return newkey;
}

// Returns a pointer into the static alias table, which the caller must not free, or null when
// nothing matches.
const vq_encname *
vq_char_to_encname_struct(const char *name)
{
	if (name == nullptr || *name == '\0')
		return nullptr;
	// Measured on the raw name, before punctuation is dropped, so 64 characters are refused even
	// if fewer would remain. This bound is what keeps the normalised copy within buff.
	if (strlen(name) > kMaxEncodingName)
	{
#ifdef FRONTEND
		vq_fprintf(stderr, "%s\n", gettext("encoding name too long"));
		return nullptr;
#else
		// There is no return in this branch: it relies on ereport(ERROR) not coming back, whereas
		// the client build prints and answers null.
		ereport(ERROR,
				(errcode(ERRCODE_NAME_TOO_LONG),
				 errmsg("encoding name too long")));
#endif
	}

	char		buff[kMaxEncodingName + 1];
	const char *key = normalize_encoding_name(name, buff);
	const vq_encname *base = vq_encname_tbl;
	const vq_encname *first = base;
	const vq_encname *last = base + vq_encname_tbl_sz - 1;

	// For "UTF-8" the key is "utf8", and the probes are shiftjis, win866, win, tcvn5712, unicode
	// and then utf8, a match. A name of punctuation alone gives an empty key, which sorts before
	// every alias and ends in null.
	while (last >= first)
	{
		const vq_encname *position = first + ((last - first) >> 1);
		// First bytes are compared as unsigned char, the order strcmp uses, so both tests agree
		// with the table's sorting. strcmp runs only when they are equal.
		int			result = static_cast<unsigned char>(key[0]) -
			static_cast<unsigned char>(position->name[0]);

		if (result == 0)
		{
			result = strcmp(key, position->name);
			if (result == 0)
				return position;
		}
		if (result < 0)
			last = position - 1;
		else
			first = position + 1;
	}
	return nullptr;
}

// A result of -1 covers a null, empty or unknown name alike.
int
vq_char_to_encoding(const char *name)
{
	const vq_encname *p = vq_char_to_encname_struct(name);

	return p != nullptr ? p->encoding : -1;
}

const char *
vq_encoding_to_char(int encoding)
{
	// The range check must come before the table access; an identifier outside it gives an empty
	// string, never null.
	if (VQ_VALID_ENCODING(encoding))
		return vq_enc2name_tbl[encoding].name;
	return "";
}

int
vq_valid_client_encoding(const char *name)
{
	int			enc = vq_char_to_encoding(name);

	// The sign is tested first because -1 is no encoding. Callers get the same -1 for an unknown
	// name and for a known encoding that clients may not use.
	return enc >= 0 && VQ_VALID_FE_ENCODING(enc) ? enc : -1;
}

int
vq_valid_server_encoding(const char *name)
{
	int			enc = vq_char_to_encoding(name);

	return enc >= 0 && VQ_VALID_BE_ENCODING(enc) ? enc : -1;
}

bool
vq_valid_server_encoding_id(int encoding)
{
	// The casts turn a negative identifier into a huge number (-1 becomes 4294967295), so one
	// comparison rejects both ends. VQ_ENCODING_BE_LAST itself is accepted.
	return static_cast<unsigned>(encoding) <= static_cast<unsigned>(VQ_ENCODING_BE_LAST);
}
