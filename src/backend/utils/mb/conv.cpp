/*
 * conv.cpp
 *	  The table-driven conversion routines that the encoding conversion
 *	  procedures call: UTF-8 to and from a local encoding through sorted
 *	  code maps, and single-byte encodings to and from MULE internal code.
 *
 * Characters are looked up in the maps by their bytes packed into a 32-bit
 * number, most significant first (U+00E9 in UTF-8 is 0xC3A9).  Every
 * routine writes a NUL-terminated result into a buffer of 4 bytes per
 * source byte plus one, and reports bad input through the two error
 * reports of the character routines.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"

#include <cstdlib>
#include <cstring>

/* Writes the non-zero bytes of a packed code, most significant first. */
static inline unsigned char *
emit_coded_char(uint32 code, unsigned char *out)
{
	if (code & 0xff000000)
		*out++ = code >> 24;
	if (code & 0x00ff0000)
		*out++ = (code >> 16) & 0xff;
	if (code & 0x0000ff00)
		*out++ = (code >> 8) & 0xff;
	if (code & 0x000000ff)
		*out++ = code & 0xff;
	return out;
}

static uint32
pack_bytes(const unsigned char *p, int l)
{
	uint32		code = 0;

	for (int i = 0; i < l; i++)
		code = (code << 8) | p[i];
	return code;
}

/*
 * Binary search of a map sorted by its first field, without data-dependent
 * branches in the loop: mixed text looks up nearly every other character.
 */
template <typename Row>
static const Row *
find_code(uint32 key, const Row *map, int size)
{
	if (size <= 0)
		return nullptr;

	const Row  *base = map;
	int			n = size;

	while (n > 1)
	{
		int			half = n / 2;

		base = (*reinterpret_cast<const uint32 *>(&base[half]) <= key) ? base + half : base;
		n -= half;
	}
	return *reinterpret_cast<const uint32 *>(base) == key ? base : nullptr;
}

static const vq_utf_to_local_combined *
find_pair(uint32 utf1, uint32 utf2, const vq_utf_to_local_combined *cmap, int size)
{
	int			lo = 0;
	int			hi = size - 1;

	while (lo <= hi)
	{
		int			mid = lo + (hi - lo) / 2;
		const vq_utf_to_local_combined *row = &cmap[mid];

		if (row->utf1 == utf1 && row->utf2 == utf2)
			return row;
		if (row->utf1 < utf1 || (row->utf1 == utf1 && row->utf2 < utf2))
			lo = mid + 1;
		else
			hi = mid - 1;
	}
	return nullptr;
}

/* The length of a legal, complete UTF-8 character at p, or -1. */
static inline int
utf8_char(const unsigned char *p, int len)
{
	/* The commonest case in line: a lead byte C2..DF and a continuation byte. */
	if (p[0] >= 0xc2 && p[0] <= 0xdf && len >= 2 && (p[1] & 0xc0) == 0x80)
		return 2;

	int			l = vq_utf_mblen(p);

	if (len < l || !vq_utf8_islegal(p, l))
		return -1;
	return l;
}

static unsigned char *
emit_mapped(const unsigned char *utf, int l, int remaining, const vq_utf_to_local *map,
			int size, int encoding, unsigned char *out)
{
	const vq_utf_to_local *row = find_code(pack_bytes(utf, l), map, size);

	if (row == nullptr)
		report_untranslatable_char(VQ_UTF8, encoding, reinterpret_cast<const char *>(utf), remaining);
	return emit_coded_char(row->code, out);
}

void
UtfToLocal(const unsigned char *utf, unsigned char *iso,
		   const vq_utf_to_local *map, const vq_utf_to_local_combined *cmap,
		   int size1, int size2, int encoding, int len)
{
	while (len > 0)
	{
		if (*utf == '\0')
			break;

		if (!IS_HIGHBIT_SET(*utf))
		{
			/* ASCII is copied as it stands, a run of it eight bytes at a time. */
			if (len < 2 || IS_HIGHBIT_SET(utf[1]) || utf[1] == '\0')
			{
				*iso++ = *utf++;
				len--;
				continue;
			}

			int			ascii = vq_ascii_prefix_len(reinterpret_cast<const char *>(utf), len);

			memcpy(iso, utf, ascii);
			iso += ascii;
			utf += ascii;
			len -= ascii;
			continue;
		}

		int			l = utf8_char(utf, len);

		if (l < 0)
			break;

		if (cmap != nullptr && len > l)
		{
			const unsigned char *utf_save = utf;
			int			len_save = len;
			const unsigned char *next = utf + l;
			int			l2 = *next == '\0' ? -1 : utf8_char(next, len - l);

			if (l2 < 0)
			{
				/* The bad input is the second character (or a NUL). */
				utf = next;
				len -= l;
				break;
			}
			if (l2 == 1)
			{
				/* A character and an ASCII byte: no pair. */
				iso = emit_mapped(utf, l, len, map, size1, encoding, iso);
				*iso++ = *next;
				utf = next + 1;
				len -= l + 1;
				continue;
			}

			const vq_utf_to_local_combined *pair =
				find_pair(pack_bytes(utf, l), pack_bytes(next, l2), cmap, size2);

			if (pair != nullptr)
				iso = emit_coded_char(pair->code, iso);
			else
			{
				iso = emit_mapped(utf_save, l, len_save, map, size1, encoding, iso);
				iso = emit_mapped(next, l2, len_save - l, map, size1, encoding, iso);
			}
			utf = next + l2;
			len -= l + l2;
			continue;
		}

		iso = emit_mapped(utf, l, len, map, size1, encoding, iso);
		utf += l;
		len -= l;
	}

	if (len > 0)
		report_invalid_encoding(VQ_UTF8, reinterpret_cast<const char *>(utf), len);
	*iso = '\0';
}

void
LocalToUtf(const unsigned char *iso, unsigned char *utf,
		   const vq_local_to_utf *map, const vq_local_to_utf_combined *cmap,
		   int size1, int size2, int encoding, int len)
{
	if (!VQ_VALID_ENCODING(encoding))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid encoding number: %d", encoding)));

	while (len > 0)
	{
		if (*iso == '\0')
			break;
		if (!IS_HIGHBIT_SET(*iso))
		{
			*utf++ = *iso++;
			len--;
			continue;
		}

		int			l = vq_encoding_verifymb(encoding, reinterpret_cast<const char *>(iso), len);

		if (l < 0)
			break;

		uint32		code = pack_bytes(iso, l);
		const vq_local_to_utf *row = find_code(code, map, size1);

		if (row != nullptr)
			utf = emit_coded_char(row->utf, utf);
		else
		{
			const vq_local_to_utf_combined *crow =
				cmap != nullptr ? find_code(code, cmap, size2) : nullptr;

			if (crow == nullptr)
				report_untranslatable_char(encoding, VQ_UTF8, reinterpret_cast<const char *>(iso), len);
			utf = emit_coded_char(crow->utf1, utf);
			utf = emit_coded_char(crow->utf2, utf);
		}
		iso += l;
		len -= l;
	}

	if (len > 0)
		report_invalid_encoding(encoding, reinterpret_cast<const char *>(iso), len);
	*utf = '\0';
}

/* One byte of a single-byte encoding into MULE, through tab when given. */
static void
latin_to_mule(const unsigned char *l, unsigned char *p, int len, int lc, int encoding,
			  const unsigned char *tab)
{
	while (len > 0)
	{
		unsigned char c1 = *l;

		if (c1 == 0)
			report_invalid_encoding(encoding, reinterpret_cast<const char *>(l), len);
		if (IS_HIGHBIT_SET(c1))
		{
			unsigned char c = tab != nullptr ? tab[c1 - 0x80] : c1;

			if (c == 0)
				report_untranslatable_char(encoding, VQ_MULE_INTERNAL,
										   reinterpret_cast<const char *>(l), len);
			*p++ = lc;
			*p++ = c;
		}
		else
			*p++ = c1;
		l++;
		len--;
	}
	*p = '\0';
}

static void
mule_to_latin(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding,
			  const unsigned char *tab)
{
	while (len > 0)
	{
		unsigned char c1 = *mic;

		if (c1 == 0)
			report_invalid_encoding(VQ_MULE_INTERNAL, reinterpret_cast<const char *>(mic), len);
		if (!IS_HIGHBIT_SET(c1))
		{
			*p++ = c1;
			mic++;
			len--;
			continue;
		}

		int			l = vq_mic_mblen(mic);

		if (len < l)
			report_invalid_encoding(VQ_MULE_INTERNAL, reinterpret_cast<const char *>(mic), len);
		if (l != 2 || c1 != lc || !IS_HIGHBIT_SET(mic[1]))
			report_untranslatable_char(VQ_MULE_INTERNAL, encoding,
									   reinterpret_cast<const char *>(mic), len);

		unsigned char c = tab != nullptr ? tab[mic[1] - 0x80] : mic[1];

		if (c == 0)
			report_untranslatable_char(VQ_MULE_INTERNAL, encoding,
									   reinterpret_cast<const char *>(mic), len);
		*p++ = c;
		mic += 2;
		len -= 2;
	}
	*p = '\0';
}

void
latin2mic(const unsigned char *l, unsigned char *p, int len, int lc, int encoding)
{
	latin_to_mule(l, p, len, lc, encoding, nullptr);
}

void
mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding)
{
	mule_to_latin(mic, p, len, lc, encoding, nullptr);
}

void
latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc,
					 int encoding, const unsigned char *tab)
{
	latin_to_mule(l, p, len, lc, encoding, tab);
}

void
mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc,
					 int encoding, const unsigned char *tab)
{
	mule_to_latin(mic, p, len, lc, encoding, tab);
}

void
vq_ascii2mic(const unsigned char *l, unsigned char *p, int len)
{
	while (len > 0)
	{
		unsigned char c1 = *l;

		if (c1 == 0 || IS_HIGHBIT_SET(c1))
			report_invalid_encoding(VQ_SQL_ASCII, reinterpret_cast<const char *>(l), len);
		*p++ = c1;
		l++;
		len--;
	}
	*p = '\0';
}

void
vq_mic2ascii(const unsigned char *mic, unsigned char *p, int len)
{
	while (len > 0)
	{
		unsigned char c1 = *mic;

		if (c1 == 0 || IS_HIGHBIT_SET(c1))
			report_untranslatable_char(VQ_MULE_INTERNAL, VQ_SQL_ASCII,
									   reinterpret_cast<const char *>(mic), len);
		*p++ = c1;
		mic++;
		len--;
	}
	*p = '\0';
}
