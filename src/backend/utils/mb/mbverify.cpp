/*
 * mbverify.cpp
 *	  Whole-string verification against an encoding, the two error reports
 *	  of bad input, the argument check of conversion procedures, and the
 *	  character incrementers used to build upper bounds of prefix searches.
 *
 * Verification walks bytes below 0x80 without calling any verifier and,
 * for single-byte encodings, only looks for a NUL, since those two cases
 * are nearly all text.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"

#include <cstring>

int
vq_verify_mbstr_len(int encoding, const char *mbstr, int len, bool noError)
{
	Assert(VQ_VALID_ENCODING(encoding));

	if (vq_encoding_max_length(encoding) <= 1)
	{
		const char *nullpos = static_cast<const char *>(memchr(mbstr, 0, len));

		if (nullpos == nullptr)
			return len;
		if (noError)
			return -1;
		report_invalid_encoding(encoding, nullpos, 1);
	}

	mbverifier	verifier = vq_wchar_table[encoding].mbverify;
	int			mb_len = 0;
	bool		utf8 = encoding == VQ_UTF8;

	while (len > 0)
	{
		if (!IS_HIGHBIT_SET(*mbstr))
		{
			if (*mbstr != '\0')
			{
				if (len < 2 || IS_HIGHBIT_SET(mbstr[1]) || mbstr[1] == '\0')
				{
					mb_len++;
					mbstr++;
					len--;
					continue;
				}

				int			ascii = vq_ascii_prefix_len(mbstr, len);

				mb_len += ascii;
				mbstr += ascii;
				len -= ascii;
				continue;
			}
			if (noError)
				return -1;
			report_invalid_encoding(encoding, mbstr, len);
		}

		int			l;
		const unsigned char *s = reinterpret_cast<const unsigned char *>(mbstr);

		/* The commonest multibyte character, checked in line: C2..DF and a continuation byte. */
		if (utf8 && s[0] >= 0xc2 && s[0] <= 0xdf && len >= 2 && (s[1] & 0xc0) == 0x80)
			l = 2;
		else
			l = verifier(s, len);

		if (l < 0)
		{
			if (noError)
				return -1;
			report_invalid_encoding(encoding, mbstr, len);
		}
		mbstr += l;
		len -= l;
		mb_len++;
	}
	return mb_len;
}

bool
vq_verify_mbstr(int encoding, const char *mbstr, int len, bool noError)
{
	return vq_verify_mbstr_len(encoding, mbstr, len, noError) >= 0;
}

bool
vq_verifymbstr(const char *mbstr, int len, bool noError)
{
	return vq_verify_mbstr_len(GetDatabaseEncoding(), mbstr, len, noError) >= 0;
}

/* Up to 8 bytes of the character at mbstr as "0x.. 0x..". */
static void
format_bytes(int encoding, const char *mbstr, int len, char *buf, size_t size)
{
	int			l = vq_encoding_mblen(encoding, mbstr);
	int			jlimit = Min(Min(l, len), 8);
	char	   *p = buf;

	*p = '\0';
	for (int j = 0; j < jlimit; j++)
	{
		p += vq_snprintf(p, size - (p - buf), "0x%02x",
						 static_cast<unsigned char>(mbstr[j]));
		if (j < jlimit - 1)
			p += vq_snprintf(p, size - (p - buf), " ");
	}
}

void
report_invalid_encoding(int encoding, const char *mbstr, int len)
{
	char		buf[8 * 5 + 1];

	format_bytes(encoding, mbstr, len, buf, sizeof buf);
	ereport(ERROR,
			(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
			 errmsg("invalid byte sequence for encoding \"%s\": %s",
					vq_enc2name_tbl[VQ_VALID_ENCODING(encoding) ? encoding : VQ_SQL_ASCII].name, buf)));
	__builtin_unreachable();
}

void
report_untranslatable_char(int src_encoding, int dest_encoding, const char *mbstr, int len)
{
	char		buf[8 * 5 + 1];

	format_bytes(src_encoding, mbstr, len, buf, sizeof buf);
	ereport(ERROR,
			(errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
			 errmsg("character with byte sequence %s in encoding \"%s\" has no equivalent in encoding \"%s\"",
					buf, vq_encoding_to_char(src_encoding), vq_encoding_to_char(dest_encoding))));
	__builtin_unreachable();
}

void
check_encoding_conversion_args(int src_encoding, int dest_encoding, int len,
							   int expected_src_encoding, int expected_dest_encoding)
{
	if (!VQ_VALID_ENCODING(src_encoding))
		elog(ERROR, "invalid source encoding ID: %d", src_encoding);
	if (src_encoding != expected_src_encoding && expected_src_encoding >= 0)
		elog(ERROR, "expected source encoding \"%s\", but got \"%s\"",
			 vq_enc2name_tbl[expected_src_encoding].name, vq_enc2name_tbl[src_encoding].name);
	if (!VQ_VALID_ENCODING(dest_encoding))
		elog(ERROR, "invalid destination encoding ID: %d", dest_encoding);
	if (dest_encoding != expected_dest_encoding && expected_dest_encoding >= 0)
		elog(ERROR, "expected destination encoding \"%s\", but got \"%s\"",
			 vq_enc2name_tbl[expected_dest_encoding].name, vq_enc2name_tbl[dest_encoding].name);
	if (len < 0)
		elog(ERROR, "encoding conversion length must not be negative");
}

/*
 * Any database encoding but UTF8 and EUC_JP: raise the last byte until the
 * encoding accepts the whole character with the same length.
 */
static bool
generic_character_incrementer(unsigned char *charptr, int len)
{
	unsigned char *lastbyte = charptr + len - 1;
	mbverifier	verifier = vq_wchar_table[GetDatabaseEncoding()].mbverify;

	while (*lastbyte < 0xff)
	{
		(*lastbyte)++;
		if ((*verifier) (charptr, len) == len)
			return true;
	}
	return false;
}

static bool
utf8_character_incrementer(unsigned char *charptr, int len)
{
	unsigned char a;
	unsigned char limit;

	switch (len)
	{
		default:
			return false;
		case 4:
			a = charptr[3];
			if (a < 0xBF)
			{
				charptr[3]++;
				break;
			}
			[[fallthrough]];
		case 3:
			a = charptr[2];
			if (a < 0xBF)
			{
				charptr[2]++;
				break;
			}
			[[fallthrough]];
		case 2:
			a = charptr[1];
			switch (*charptr)
			{
				case 0xED:
					limit = 0x9F;
					break;
				case 0xF4:
					limit = 0x8F;
					break;
				default:
					limit = 0xBF;
					break;
			}
			if (a < limit)
			{
				charptr[1]++;
				break;
			}
			[[fallthrough]];
		case 1:
			a = *charptr;
			if (a == 0x7F || a == 0xDF || a == 0xEF || a == 0xF4)
				return false;
			charptr[0]++;
			break;
	}
	return true;
}

/* Walks back from the last byte: a byte below A1 becomes A1, below FE gains 1. */
static bool
euc_range_increment(unsigned char *charptr, int from, int to)
{
	for (int i = from; i >= to; i--)
	{
		if (charptr[i] < 0xa1)
		{
			charptr[i] = 0xa1;
			return true;
		}
		if (charptr[i] < 0xfe)
		{
			charptr[i]++;
			return true;
		}
	}
	return false;
}

static bool
eucjp_character_incrementer(unsigned char *charptr, int len)
{
	unsigned char c1 = *charptr;

	switch (c1)
	{
		case SS2:				/* JIS X 0201 */
			if (len != 2)
				return false;
			if (charptr[1] >= 0xdf)
			{
				charptr[0] = charptr[1] = 0xa1;
				return true;
			}
			if (charptr[1] < 0xa1)
				charptr[1] = 0xa1;
			else
				charptr[1]++;
			return true;
		case SS3:				/* JIS X 0212 */
			if (len != 3)
				return false;
			return euc_range_increment(charptr, 2, 1);
		default:
			if (IS_HIGHBIT_SET(c1))
			{
				/* JIS X 0208 */
				if (len != 2)
					return false;
				return euc_range_increment(charptr, 1, 0);
			}
			/* ASCII */
			if (c1 > 0x7e)
				return false;
			(*charptr)++;
			return true;
	}
}

mbcharacter_incrementer
vq_database_encoding_character_incrementer(void)
{
	switch (GetDatabaseEncoding())
	{
		case VQ_UTF8:
			return utf8_character_incrementer;
		case VQ_EUC_JP:
			return eucjp_character_incrementer;
		default:
			return generic_character_incrementer;
	}
}
