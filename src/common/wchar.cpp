/*
 * wchar.cpp
 *	  The per-encoding character routines: character length, display
 *	  width, validity of one character, and conversion to and from wide
 *	  characters, one row of vq_wchar_table per encoding.
 *
 * The byte rules come in families (EUC, double-byte, SJIS, GB18030, MULE,
 * UTF-8, single byte); each row combines the family routines that fit its
 * encoding.  Callers of a verifier have already handled bytes below 0x80
 * and NUL.  Shared by the server and the client programs.
 */
#include "c.h"

#include "mb/vq_wchar.h"

#include <cstring>

// Evaluates its argument twice and does not cast it, so pass an unsigned byte without side
// effects.
#define IS_EUC_RANGE_VALID(c) ((c) >= 0xa1 && (c) <= 0xfe)

/* MULE leading bytes. */
#define IS_LC1(c) (static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0x8d)
#define IS_LCPRV1(c) (static_cast<unsigned char>(c) == 0x9a || static_cast<unsigned char>(c) == 0x9b)
#define IS_LC2(c) (static_cast<unsigned char>(c) >= 0x90 && static_cast<unsigned char>(c) <= 0x99)
// Both private prefixes precede a byte that names the character set: 9A and 9B begin three-byte
// characters, 9C and 9D four-byte ones.
#define IS_LCPRV2(c) (static_cast<unsigned char>(c) == 0x9c || static_cast<unsigned char>(c) == 0x9d)

/* The ASCII width rule: NUL 0, controls -1, else 1. */
static int
ascii_dsplen(const unsigned char *s)
{
	if (*s == '\0')
		return 0;
	if (*s < 0x20 || *s == 0x7f)
		return -1;
	return 1;
}

/* Single-byte encodings. */

/*
 * The to-wide loop of every family: decode reads one character from at
 * most len bytes into *w and returns the bytes it took, or 0 to stop there.
 * The loop ends at a NUL or when the bytes are used up, and terminates the
 * wide string.
 */
template <typename Decode>
static int
to_wide(const unsigned char *from, vq_wchar *to, int len, Decode decode)
{
	// Counts wide characters, while len counts source bytes. In the worst case each byte becomes
	// one wide character, so the destination needs room for len + 1 elements.
	int			cnt = 0;

	while (len > 0 && *from != '\0')
	{
		// decode is told how many bytes remain and must not claim more than that, or from would
		// step past the end of the input.
		int			used = decode(from, len, to);

		if (used == 0)
			break;
		from += used;
		len -= used;
		to++;
		cnt++;
	}
	*to = 0;
	return cnt;
}

// The byte's value is kept as it is, without mapping to Unicode: E9 becomes 0xE9 in every
// single-byte encoding.
static int
byte_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int, vq_wchar *w) {
		*w = p[0];
		return 1;
	});
}

// Here len counts wide characters, not bytes. Only the low eight bits of each are written, and the
// terminator needs one byte more than the count returned.
static int
single_wchar2mb_with_len(const vq_wchar *from, unsigned char *to, int len)
{
	int			cnt = 0;

	while (len > 0 && *from != 0)
	{
		*to++ = static_cast<unsigned char>(*from++);
		len--;
		cnt++;
	}
	*to = '\0';
	return cnt;
}

static int
single_mblen(const unsigned char *)
{
	return 1;
}

static int
accept1_verifier(const unsigned char *, int)
{
	return 1;
}

/* EUC. */

/*
 * The EUC forms after SS2: SS3 and three bytes, another high byte and its
 * follower, or a single byte.  A shift byte without its following bytes
 * stands alone.
 */
static int
decode_euc_rest(const unsigned char *p, int n, vq_wchar *w)
{
	// For example 8F B0 A1 becomes 0x8FB0A1, keeping the shift byte on top so that
	// euc_wchar2mb_with_len can write the same three bytes back.
	if (p[0] == SS3 && n >= 3)
	{
		*w = (SS3 << 16) | (p[1] << 8) | p[2];
		return 3;
	}
	// The shift bytes have their high bit set too, so they are excluded by name. Otherwise a
	// cut-off 8F B0 would be packed as an ordinary two-byte character; as it is, it yields 0x8F
	// and then 0xB0.
	if (IS_HIGHBIT_SET(p[0]) && p[0] != SS2 && p[0] != SS3 && n >= 2)
	{
		*w = (p[0] << 8) | p[1];
		return 2;
	}
	*w = p[0];
	return 1;
}

static int
euc_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int n, vq_wchar *w) {
		// SS2 is handled before the shared rest because its length differs by encoding: two bytes
		// here, four in euctw_mb2wchar_with_len. 8E B1 becomes 0x8EB1.
		if (p[0] == SS2 && n >= 2)
		{
			*w = (SS2 << 8) | p[1];
			return 2;
		}
		return decode_euc_rest(p, n, w);
	});
}

/* EUC lengths; SS2 introduces ss2_length bytes (2, or 4 in EUC-TW). */
static int
euc_family_mblen(const unsigned char *s, int ss2_length)
{
	// Both shift bytes must be tested before the high bit, which they also have. The answer comes
	// from the first byte alone, so the caller has to compare it with the bytes that remain.
	if (*s == SS2)
		return ss2_length;
	if (*s == SS3)
		return 3;
	return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
euc_mblen(const unsigned char *s)
{
	return euc_family_mblen(s, 2);
}

static int
euc_dsplen(const unsigned char *s)
{
	if (*s == SS2 || *s == SS3 || IS_HIGHBIT_SET(*s))
		return 2;
	return ascii_dsplen(s);
}

static int
eucjp_dsplen(const unsigned char *s)
{
	// In EUC-JP, SS2 introduces half-width katakana, which take one column; this is the only
	// difference from euc_dsplen.
	if (*s == SS2)
		return 1;
	if (*s == SS3 || IS_HIGHBIT_SET(*s))
		return 2;
	return ascii_dsplen(s);
}

/* Writes each wide character as its non-zero bytes, most significant first. */
static int
euc_wchar2mb_with_len(const vq_wchar *from, unsigned char *to, int len)
{
	// Counts bytes written, whereas len counts the wide characters still to be read.
	int			cnt = 0;

	while (len > 0 && *from != 0)
	{
		vq_wchar	c = *from;

		// The highest non-zero byte fixes the length, and every byte below it is written even if
		// it is zero. So 0x8EA2A1A1 gives four bytes, 0x8FB0A1 three, 0xB0A1 two and 0x41 one.
		if (c & 0xff000000)
		{
			*to++ = c >> 24;
			*to++ = (c >> 16) & 0xff;
			*to++ = (c >> 8) & 0xff;
			*to++ = c & 0xff;
			cnt += 4;
		}
		else if (c & 0x00ff0000)
		{
			*to++ = c >> 16;
			*to++ = (c >> 8) & 0xff;
			*to++ = c & 0xff;
			cnt += 3;
		}
		else if (c & 0x0000ff00)
		{
			*to++ = c >> 8;
			*to++ = c & 0xff;
			cnt += 2;
		}
		else
		{
			*to++ = c;
			cnt++;
		}
		from++;
		len--;
	}
	*to = '\0';
	return cnt;
}

static int
euccn_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int n, vq_wchar *w) {
		// Either shift byte ends up in bits 16 to 23, which selects the three-byte branch when the
		// value is converted back.
		if ((p[0] == SS2 || p[0] == SS3) && n >= 3)
		{
			*w = (p[0] << 16) | (p[1] << 8) | p[2];
			return 3;
		}
		if (IS_HIGHBIT_SET(p[0]) && p[0] != SS2 && p[0] != SS3 && n >= 2)
		{
			*w = (p[0] << 8) | p[1];
			return 2;
		}
		*w = p[0];
		return 1;
	});
}

static int
double_mblen(const unsigned char *s)
{
	return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
double_dsplen(const unsigned char *s)
{
	// Also serves the GB18030 row, where a four-byte character is therefore reported as two
	// columns wide.
	return IS_HIGHBIT_SET(*s) ? 2 : ascii_dsplen(s);
}

static int
euctw_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int n, vq_wchar *w) {
		// 8E A2 A1 A1 becomes 0x8EA2A1A1. The cast comes before the shift because 0x8E moved up by
		// 24 bits does not fit a signed int. With fewer than four bytes left, decode_euc_rest
		// takes SS2 as a single character.
		if (p[0] == SS2 && n >= 4)
		{
			*w = (static_cast<vq_wchar>(SS2) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
			return 4;
		}
		return decode_euc_rest(p, n, w);
	});
}

static int
euctw_mblen(const unsigned char *s)
{
	return euc_family_mblen(s, 4);
}

/* Two bytes in A1..FE after a high byte, else a single byte (also EUC_CN). */
static int
euckr_verifier(const unsigned char *s, int len)
{
	unsigned char c1 = *s++;

	if (IS_HIGHBIT_SET(c1))
	{
		// The length is checked before the second byte, to which s now points, is read.
		if (len < 2)
			return -1;
		// The lead byte must be in the range as well, so SS2 and SS3, which lie below A1, are
		// refused here.
		if (!IS_EUC_RANGE_VALID(c1) || !IS_EUC_RANGE_VALID(*s))
			return -1;
		return 2;
	}
	return 1;
}

static int
eucjp_verifier(const unsigned char *s, int len)
{
	unsigned char c1 = *s++;

	switch (c1)
	{
		case SS2:
			if (len < 2)
				return -1;
			// Half-width katakana occupy only A1 to DF, a narrower range than that of other EUC
			// bytes.
			return (*s >= 0xa1 && *s <= 0xdf) ? 2 : -1;
		case SS3:
			if (len < 3)
				return -1;
			if (!IS_EUC_RANGE_VALID(s[0]) || !IS_EUC_RANGE_VALID(s[1]))
				return -1;
			return 3;
		default:
			// s has already moved past the lead byte, so s - 1 hands the whole character to the
			// two-byte rule.
			return euckr_verifier(s - 1, len);
	}
}


static int
euctw_verifier(const unsigned char *s, int len)
{
	unsigned char c1 = *s++;

	switch (c1)
	{
		case SS2:
			if (len < 4)
				return -1;
			// The byte after SS2 selects the plane, and A1 to A7 are accepted; the two bytes after
			// it give the position within that plane.
			if (s[0] < 0xa1 || s[0] > 0xa7)
				return -1;
			if (!IS_EUC_RANGE_VALID(s[1]) || !IS_EUC_RANGE_VALID(s[2]))
				return -1;
			return 4;
		case SS3:
			/* No plane is shifted in with SS3 in EUC_TW. */
			return -1;
		default:
			if (IS_HIGHBIT_SET(c1))
			{
				if (len < 2)
					return -1;
				if (!IS_EUC_RANGE_VALID(*s))
					return -1;
				return 2;
			}
			return 1;
	}
}

static int
johab_verifier(const unsigned char *s, int len)
{
	// The length follows the EUC rule, so a lead byte equal to SS3 asks for three bytes. This is
	// why the JOHAB row has a maximum of 3.
	int			l = euc_mblen(s);

	if (len < l)
		return -1;
	if (!IS_HIGHBIT_SET(*s))
		return 1;
	for (int i = 1; i < l; i++)
		if (!IS_EUC_RANGE_VALID(s[i]))
			return -1;
	return l;
}

/* UTF-8. */

unsigned char *
unicode_to_utf8(vq_wchar c, unsigned char *utf8string)
{
	// Writes one to four bytes without a terminator and returns the start of the buffer, not its
	// end; callers find the length with vq_utf_mblen. U+20AC takes the three-byte branch and
	// becomes E2 82 AC.
	if (c <= 0x7F)
		utf8string[0] = c;
	else if (c <= 0x7FF)
	{
		utf8string[0] = 0xC0 | ((c >> 6) & 0x1F);
		utf8string[1] = 0x80 | (c & 0x3F);
	}
	else if (c <= 0xFFFF)
	{
		utf8string[0] = 0xE0 | ((c >> 12) & 0x0F);
		utf8string[1] = 0x80 | ((c >> 6) & 0x3F);
		utf8string[2] = 0x80 | (c & 0x3F);
	}
	else
	{
		utf8string[0] = 0xF0 | ((c >> 18) & 0x07);
		utf8string[1] = 0x80 | ((c >> 12) & 0x3F);
		utf8string[2] = 0x80 | ((c >> 6) & 0x3F);
		utf8string[3] = 0x80 | (c & 0x3F);
	}
	return utf8string;
}

vq_wchar
utf8_to_unicode(const unsigned char *c)
{
	// The lead byte decides how many bytes are read, and no length is passed, so the caller must
	// hold a complete character. Following bytes are masked, not checked. For E2 82 AC the parts
	// 0x2000, 0x80 and 0x2C combine to 0x20AC.
	if ((*c & 0x80) == 0)
		return c[0];
	if ((*c & 0xe0) == 0xc0)
		return ((c[0] & 0x1f) << 6) | (c[1] & 0x3f);
	if ((*c & 0xf0) == 0xe0)
		return ((c[0] & 0x0f) << 12) | ((c[1] & 0x3f) << 6) | (c[2] & 0x3f);
	if ((*c & 0xf8) == 0xf0)
		return ((c[0] & 0x07) << 18) | ((c[1] & 0x3f) << 12) | ((c[2] & 0x3f) << 6) | (c[3] & 0x3f);
	// Marks a byte that cannot start a character. unicode_display_width turns this value into -1,
	// since it lies above 0x10ffff.
	return 0xffffffff;
}

int
vq_utf_mblen(const unsigned char *s)
{
	if ((*s & 0x80) == 0)
		return 1;
	if ((*s & 0xe0) == 0xc0)
		return 2;
	if ((*s & 0xf0) == 0xe0)
		return 3;
	if ((*s & 0xf8) == 0xf0)
		return 4;
	// A continuation byte or one from F8 up counts as one byte, so a scanning loop still advances.
	// vq_utf8_islegal is what refuses it.
	return 1;
}

/* A multibyte form cut off by the length ends the conversion there. */
static int
utf8_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int n, vq_wchar *w) {
		// With E2 82 as the last two bytes, l is 3 and n is 2; returning 0 stops to_wide before
		// utf8_to_unicode reads beyond the input.
		int			l = vq_utf_mblen(p);

		if (l > n)
			return 0;
		/* Not a lead byte: taken as it stands. */
		*w = l == 1 ? p[0] : utf8_to_unicode(p);
		return l;
	});
}

static int
utf8_wchar2mb_with_len(const vq_wchar *from, unsigned char *to, int len)
{
	int			cnt = 0;

	while (len > 0 && *from != 0)
	{
		// The character is encoded straight into the output, and its length is then read back from
		// the lead byte just written. The output needs up to four bytes per wide character plus
		// the terminator.
		unicode_to_utf8(*from, to);

		int			char_len = vq_utf_mblen(to);

		cnt += char_len;
		to += char_len;
		from++;
		len--;
	}
	*to = '\0';
	return cnt;
}

namespace
{

// An inclusive range of code points; a single character has equal ends. Sixteen bits suffice
// because the table stops at 0xFFFB.
struct CombiningInterval
{
	uint16		first;
	uint16		last;
};

}							/* namespace */

/* Zero-width (combining and formatting) characters, ascending. */
static const CombiningInterval combining[] = {
	{0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489},
	{0x0591, 0x05A1}, {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF},
	{0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0655}, {0x0670, 0x0670},
	{0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x070F, 0x070F},
	{0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
	{0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954},
	{0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4},
	{0x09CD, 0x09CD}, {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C},
	{0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71},
	{0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
	{0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F},
	{0x0B41, 0x0B43}, {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82},
	{0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48},
	{0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6},
	{0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
	{0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
	{0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC},
	{0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
	{0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
	{0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
	{0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059},
	{0x1160, 0x11FF}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3},
	{0x180B, 0x180E}, {0x18A9, 0x18A9}, {0x200B, 0x200F}, {0x202A, 0x202E},
	{0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F}, {0x3099, 0x309A},
	{0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}
};

// Adding or merging intervals means changing this count too. It does not check the order, which
// the bisection depends on: intervals must ascend and not overlap.
static_assert(sizeof(combining) / sizeof(combining[0]) == 100);

static bool
in_combining_table(vq_wchar ucs)
{
	int			min = 0;
	int			max = static_cast<int>(sizeof(combining) / sizeof(combining[0])) - 1;

	// Also settles values too large for a uint16 before any probing.
	if (ucs < combining[0].first || ucs > combining[max].last)
		return false;
	while (max >= min)
	{
		// Halves the remaining rows at each probe, so at most seven are needed for 100 rows.
		// Looking up 0x0301 probes rows 49, 24, 11, 5, 2 and 0, where 0x0300 to 0x034E contains
		// it.
		int			mid = (min + max) / 2;

		if (ucs > combining[mid].last)
			min = mid + 1;
		else if (ucs < combining[mid].first)
			max = mid - 1;
		else
			return true;
	}
	return false;
}

int
unicode_display_width(vq_wchar ucs)
{
	if (ucs == 0)
		return 0;
	// Control characters (C0, DEL and C1) and values beyond Unicode have no width, including the
	// 0xffffffff that utf8_to_unicode returns for a bad lead byte.
	if (ucs < 0x20 || (ucs >= 0x7f && ucs < 0xa0) || ucs > 0x0010ffff)
		return -1;

	/* The bisection is needed only inside the combining range. */
	if (ucs >= 0x0300 && ucs <= 0xfffb && in_combining_table(ucs))
		return 0;

	// These are the East Asian wide ranges. Clearing bits 0 and 4 turns 0x300A, 0x300B, 0x301A and
	// 0x301B all into 0x300A, so one comparison keeps those four brackets narrow; 0x303F is
	// excepted separately. Combining marks inside the ranges, such as 0x302A, have already
	// returned 0 above, so the order of the tests matters.
	if (ucs >= 0x1100 &&
		(ucs <= 0x115f ||
		 (ucs >= 0x2e80 && ucs <= 0xa4cf && (ucs & ~0x0011) != 0x300a && ucs != 0x303f) ||
		 (ucs >= 0xac00 && ucs <= 0xd7a3) ||
		 (ucs >= 0xf900 && ucs <= 0xfaff) ||
		 (ucs >= 0xfe30 && ucs <= 0xfe6f) ||
		 (ucs >= 0xff00 && ucs <= 0xff5f) ||
		 (ucs >= 0xffe0 && ucs <= 0xffe6) ||
		 (ucs >= 0x20000 && ucs <= 0x2ffff)))
		return 2;
	return 1;
}

static int
utf8_dsplen(const unsigned char *s)
{
	return unicode_display_width(utf8_to_unicode(s));
}

bool
vq_utf8_islegal(const unsigned char *source, int length)
{
	unsigned char a;

	// Checks run from the last byte back to the first by falling through the cases. length should
	// be what vq_utf_mblen gives for the lead byte, since agreement between the two is not tested
	// here. Zero, negative and larger lengths are refused.
	switch (length)
	{
		default:
			return false;
		case 4:
			a = source[3];
			if (a < 0x80 || a > 0xBF)
				return false;
			[[fallthrough]];
		case 3:
			a = source[2];
			if (a < 0x80 || a > 0xBF)
				return false;
			[[fallthrough]];
		case 2:
			a = source[1];
			// Four lead bytes narrow the range of the second byte. After E0 and F0 the lower
			// values would be overlong forms. After ED, values from A0 up would be surrogates: ED
			// A0 80 would decode to 0xD800. After F4, values from 90 up would pass the end of
			// Unicode: F4 90 80 80 would be 0x110000.
			switch (*source)
			{
				case 0xE0:
					if (a < 0xA0 || a > 0xBF)
						return false;
					break;
				case 0xED:
					if (a < 0x80 || a > 0x9F)
						return false;
					break;
				case 0xF0:
					if (a < 0x90 || a > 0xBF)
						return false;
					break;
				case 0xF4:
					if (a < 0x80 || a > 0x8F)
						return false;
					break;
				default:
					if (a < 0x80 || a > 0xBF)
						return false;
					break;
			}
			[[fallthrough]];
		case 1:
			a = *source;
			// 80 to BF are continuation bytes, and C0 and C1 could only start overlong forms of
			// ASCII characters.
			if (a >= 0x80 && a < 0xC2)
				return false;
			if (a > 0xF4)
				return false;
			break;
	}
	return true;
}

static int
utf8_verifier(const unsigned char *s, int len)
{
	int			l = vq_utf_mblen(s);

	// Must precede the legality check, which reads all l bytes.
	if (len < l)
		return -1;
	if (!vq_utf8_islegal(s, l))
		return -1;
	return l;
}

/* MULE internal code. */

int
vq_mule_mblen(const unsigned char *s)
{
	if (IS_LC1(*s))
		return 2;
	if (IS_LCPRV1(*s))
		return 3;
	if (IS_LC2(*s))
		return 3;
	if (IS_LCPRV2(*s))
		return 4;
	// ASCII and every byte that is not a known leading byte count as one.
	return 1;
}

int
vq_mic_mblen(const unsigned char *mbstr)
{
	return vq_mule_mblen(mbstr);
}

static int
mule_mb2wchar_with_len(const unsigned char *from, vq_wchar *to, int len)
{
	return to_wide(from, to, len, [](const unsigned char *p, int n, vq_wchar *w) {
		// The leading byte goes to bits 16 to 23 and bits 8 to 15 stay zero: 81 E9 becomes
		// 0x8100E9.
		if (IS_LC1(p[0]) && n >= 2)
		{
			*w = (p[0] << 16) | p[1];
			return 2;
		}
		// The private prefix is dropped and the character set byte takes its place in bits 16 to
		// 23: 9A A0 C1 becomes 0xA000C1. mule_wchar2mb_with_len recovers the prefix from the range
		// of that byte.
		if (IS_LCPRV1(p[0]) && n >= 3)
		{
			*w = (p[1] << 16) | p[2];
			return 3;
		}
		if (IS_LC2(p[0]) && n >= 3)
		{
			*w = (p[0] << 16) | (p[1] << 8) | p[2];
			return 3;
		}
		if (IS_LCPRV2(p[0]) && n >= 4)
		{
			*w = (p[1] << 16) | (p[2] << 8) | p[3];
			return 4;
		}
		*w = p[0];
		return 1;
	});
}

static int
mule_wchar2mb_with_len(const vq_wchar *from, unsigned char *to, int len)
{
	int			cnt = 0;

	while (len > 0 && *from != 0)
	{
		// This byte alone selects the form. An official leading byte is written as it is; A0 to DF
		// gets the prefix 9A back, E0 to EF gets 9B, F0 to F4 gets 9C and F5 to FE gets 9D. For
		// plain ASCII it is zero, and a single byte is written.
		unsigned char lb = (*from >> 16) & 0xff;

		if (IS_LC1(lb))
		{
			*to++ = lb;
			*to++ = *from & 0xff;
			cnt += 2;
		}
		else if (IS_LC2(lb))
		{
			*to++ = lb;
			*to++ = (*from >> 8) & 0xff;
			*to++ = *from & 0xff;
			cnt += 3;
		}
		else if (lb >= 0xa0 && lb <= 0xdf)
		{
			*to++ = 0x9a;
			*to++ = lb;
			*to++ = *from & 0xff;
			cnt += 3;
		}
		else if (lb >= 0xe0 && lb <= 0xef)
		{
			*to++ = 0x9b;
			*to++ = lb;
			*to++ = *from & 0xff;
			cnt += 3;
		}
		else if (lb >= 0xf0 && lb <= 0xf4)
		{
			*to++ = 0x9c;
			*to++ = lb;
			*to++ = (*from >> 8) & 0xff;
			*to++ = *from & 0xff;
			cnt += 4;
		}
		else if (lb >= 0xf5 && lb <= 0xfe)
		{
			*to++ = 0x9d;
			*to++ = lb;
			*to++ = (*from >> 8) & 0xff;
			*to++ = *from & 0xff;
			cnt += 4;
		}
		else
		{
			*to++ = *from & 0xff;
			cnt++;
		}
		from++;
		len--;
	}
	*to = '\0';
	return cnt;
}

static int
mule_dsplen(const unsigned char *s)
{
	// Width follows the kind of character set: one column for single-byte sets, two for multibyte
	// ones. Control characters also count as one here, since ascii_dsplen is not consulted.
	if (IS_LC1(*s))
		return 1;
	if (IS_LCPRV1(*s))
		return 1;
	if (IS_LC2(*s))
		return 2;
	if (IS_LCPRV2(*s))
		return 2;
	return 1;
}

static int
mule_verifier(const unsigned char *s, int len)
{
	int			l = vq_mule_mblen(s);

	if (len < l)
		return -1;
	// Every byte after the leading one must have its high bit set; no narrower range is applied.
	for (int i = 1; i < l; i++)
		if (!IS_HIGHBIT_SET(s[i]))
			return -1;
	return l;
}

/* SJIS, double-byte and GB18030 (client-only encodings). */

static int
sjis_mblen(const unsigned char *s)
{
	// Half-width katakana are single bytes with the high bit set, so they must be recognised
	// before the general two-byte rule.
	if (*s >= 0xa1 && *s <= 0xdf)
		return 1;				/* half-width katakana */
	return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
sjis_dsplen(const unsigned char *s)
{
	if (*s >= 0xa1 && *s <= 0xdf)
		return 1;
	return IS_HIGHBIT_SET(*s) ? 2 : ascii_dsplen(s);
}

#define ISSJISHEAD(c) (((c) >= 0x81 && (c) <= 0x9f) || ((c) >= 0xe0 && (c) <= 0xfc))
// The gap at 7F is deliberate in the encoding: DEL is never a second byte. The argument is
// evaluated several times.
#define ISSJISTAIL(c) (((c) >= 0x40 && (c) <= 0x7e) || ((c) >= 0x80 && (c) <= 0xfc))

static int
sjis_verifier(const unsigned char *s, int len)
{
	int			l = sjis_mblen(s);

	if (len < l)
		return -1;
	if (l == 1)
		return 1;
	// sjis_mblen gives length 2 to bytes such as 80 and A0, which are not valid first bytes; they
	// are refused here.
	if (!ISSJISHEAD(s[0]) || !ISSJISTAIL(s[1]))
		return -1;
	return l;
}

static int
gb18030_mblen(const unsigned char *s)
{
	if (!IS_HIGHBIT_SET(*s))
		return 1;
	// The second byte is read whenever the first has its high bit set, so it must be readable. A
	// digit there, 30 to 39, marks a four-byte code: 81 30 81 30 has length 4, while B0 A1 has
	// length 2.
	if ((s[1] >= 0x40 && s[1] <= 0x7e) || (s[1] >= 0x80 && s[1] <= 0xfe))
		return 2;
	if (s[1] >= 0x30 && s[1] <= 0x39)
		return 4;
	// Any other second byte still yields 2, which lets nonnul_verifier see a NUL in that place and
	// refuse it.
	return 2;
}

/* Rejects a NUL among the following bytes of a character. */
static int
nonnul_verifier(const unsigned char *s, int len, int l)
{
	if (len < l)
		return -1;
	for (int i = 1; i < l; i++)
		if (s[i] == '\0')
			return -1;
	return l;
}

static int
double_nonnul_verifier(const unsigned char *s, int len)
{
	return nonnul_verifier(s, len, double_mblen(s));
}

static int
gb18030_verifier(const unsigned char *s, int len)
{
	/* The length rule looks at the second byte, which must exist. */
	if (len < 2)
		return -1;
	return nonnul_verifier(s, len, gb18030_mblen(s));
}

#define SINGLE_BYTE_ROW \
	{byte_mb2wchar_with_len, single_wchar2mb_with_len, single_mblen, ascii_dsplen, accept1_verifier, 1}

// The encoding identifier is the index, so rows must stay in the order of the identifiers. Each
// row gives conversion to wide, conversion from wide, length, display width, verifier and maximum
// length in bytes. The client-only encodings at the end have no wide conversions.
const vq_wchar_routines vq_wchar_table[] = {
	SINGLE_BYTE_ROW,			/* SQL_ASCII */
	{euc_mb2wchar_with_len, euc_wchar2mb_with_len, euc_mblen, eucjp_dsplen, eucjp_verifier, 3},	/* EUC_JP */
	{euccn_mb2wchar_with_len, euc_wchar2mb_with_len, double_mblen, double_dsplen, euckr_verifier, 2},	/* EUC_CN */
	{euc_mb2wchar_with_len, euc_wchar2mb_with_len, euc_mblen, euc_dsplen, euckr_verifier, 3},	/* EUC_KR */
	{euctw_mb2wchar_with_len, euc_wchar2mb_with_len, euctw_mblen, euc_dsplen, euctw_verifier, 4},	/* EUC_TW */
	{euc_mb2wchar_with_len, euc_wchar2mb_with_len, euc_mblen, eucjp_dsplen, eucjp_verifier, 3},	/* EUC_JIS_2004 */
	{utf8_mb2wchar_with_len, utf8_wchar2mb_with_len, vq_utf_mblen, utf8_dsplen, utf8_verifier, 4},	/* UTF8 */
	{mule_mb2wchar_with_len, mule_wchar2mb_with_len, vq_mule_mblen, mule_dsplen, mule_verifier, 4},	/* MULE_INTERNAL */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* LATIN1 .. LATIN4 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* LATIN5 .. LATIN8 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* LATIN9, LATIN10 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* WIN1256 .. WIN874 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* KOI8R, WIN1251, WIN1252 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* ISO_8859_5 .. 8 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* WIN1250 .. WIN1255 */
	SINGLE_BYTE_ROW, SINGLE_BYTE_ROW,	/* WIN1257, KOI8U */
	{nullptr, nullptr, sjis_mblen, sjis_dsplen, sjis_verifier, 2},	/* SJIS */
	{nullptr, nullptr, double_mblen, double_dsplen, double_nonnul_verifier, 2},	/* BIG5 */
	{nullptr, nullptr, double_mblen, double_dsplen, double_nonnul_verifier, 2},	/* GBK */
	{nullptr, nullptr, double_mblen, double_dsplen, double_nonnul_verifier, 2},	/* UHC */
	{nullptr, nullptr, gb18030_mblen, double_dsplen, gb18030_verifier, 4},	/* GB18030 */
	{nullptr, nullptr, euc_mblen, euc_dsplen, johab_verifier, 3},	/* JOHAB */
	{nullptr, nullptr, sjis_mblen, sjis_dsplen, sjis_verifier, 2}	/* SHIFT_JIS_2004 */
};

// Catches an encoding added without its row, but not two rows in the wrong order.
static_assert(sizeof(vq_wchar_table) / sizeof(vq_wchar_table[0]) == _VQ_LAST_ENCODING_);

/* An identifier outside the table uses the SQL_ASCII row. */
static const vq_wchar_routines &
row_of(int encoding)
{
	return vq_wchar_table[VQ_VALID_ENCODING(encoding) ? encoding : VQ_SQL_ASCII];
}

int
vq_encoding_mblen(int encoding, const char *mbstr)
{
	// No length is passed, so the bytes the row's routine inspects must be readable: one for most
	// encodings, two for a high byte in GB18030.
	return row_of(encoding).mblen(reinterpret_cast<const unsigned char *>(mbstr));
}

int
vq_encoding_dsplen(int encoding, const char *mbstr)
{
	return row_of(encoding).dsplen(reinterpret_cast<const unsigned char *>(mbstr));
}

int
vq_encoding_verifymb(int encoding, const char *mbstr, int len)
{
	// Returns the character's length in bytes, or -1 if it is invalid or does not fit in len.
	return row_of(encoding).mbverify(reinterpret_cast<const unsigned char *>(mbstr), len);
}

int
vq_encoding_max_length(int encoding)
{
	// The table is indexed directly here, without row_of's fallback, so the identifier must be
	// valid.
	Assert(VQ_VALID_ENCODING(encoding));
	return vq_wchar_table[encoding].maxmblen;
}

int
vq_encoding_mb2wchar_with_len(int encoding, const char *from, vq_wchar *to, int len)
{
	// Requires an encoding whose row has wide conversions. len counts bytes, and the result counts
	// wide characters without the terminator.
	return vq_wchar_table[encoding].mb2wchar_with_len(reinterpret_cast<const unsigned char *>(from), to, len);
}

int
vq_encoding_wchar2mb_with_len(int encoding, const vq_wchar *from, char *to, int len)
{
	// The units are reversed from the function above: len counts wide characters and the result
	// counts bytes.
	return vq_wchar_table[encoding].wchar2mb_with_len(from, reinterpret_cast<unsigned char *>(to), len);
}

int
vq_char_and_wchar_strcmp(const char *s1, const vq_wchar *s2)
{
	// The char goes through unsigned char first, so that E9 compares as 233 and is not
	// sign-extended where char is signed.
	while (static_cast<vq_wchar>(static_cast<unsigned char>(*s1)) == *s2)
	{
		if (*s1 == '\0')
			return 0;
		s1++;
		s2++;
	}
	return static_cast<int>(static_cast<unsigned char>(*s1)) - static_cast<int>(*s2);
}

int
vq_wchar_strncmp(const vq_wchar *s1, const vq_wchar *s2, size_t n)
{
	// Must come before the loop, whose --n would wrap an unsigned zero to a huge count.
	if (n == 0)
		return 0;
	do
	{
		if (*s1 != *s2)
			return static_cast<int>(*s1 - *s2);
		// Both strings end here, since the elements were just found equal; going on would read
		// past the terminators.
		if (*s1 == 0)
			break;
		s1++;
		s2++;
	} while (--n != 0);
	return 0;
}

int
vq_char_and_wchar_strncmp(const char *s1, const vq_wchar *s2, size_t n)
{
	if (n == 0)
		return 0;
	do
	{
		vq_wchar	c1 = static_cast<unsigned char>(*s1);

		if (c1 != *s2)
			return static_cast<int>(c1) - static_cast<int>(*s2);
		if (c1 == 0)
			break;
		s1++;
		s2++;
	} while (--n != 0);
	return 0;
}

size_t
vq_wchar_strlen(const vq_wchar *wstr)
{
	const vq_wchar *s = wstr;

	while (*s != 0)
		s++;
	return static_cast<size_t>(s - wstr);
}
