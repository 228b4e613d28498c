/*
 * conversions.cpp
 *	  The encoding conversion procedures: between UTF-8 and every other
 *	  encoding (SQL_ASCII apart, which is never converted), through the
 *	  server's table-driven routines and the byte maps made at build time
 *	  (encoding_maps.h).
 *
 * Each procedure serves every encoding on its other side: the catalog's
 * conversions name it with their pair of encodings, and it takes the maps
 * of the encoding it is called with.  A pair it has no maps for is
 * refused, also by the probe call that creating a conversion makes.
 *
 * GB18030 gives every code point outside the basic multilingual plane a
 * four-byte code in code point order (from 90 30 81 30 hexadecimal on);
 * those characters are converted by that rule rather than through a map
 * of a million rows.
 */
#include "vortaq.h"

#include "encoding_maps.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"

#include <algorithm>
#include <cstring>

VQ_MODULE_MAGIC

namespace
{

/* The first code point of the planes beyond the basic one, and their number of code points. */
constexpr vq_wchar kFirstSupplementary = 0x10000;
constexpr uint32 kSupplementaryCount = 0x100000;

/* The first byte of the four-byte GB18030 code of kFirstSupplementary. */
constexpr unsigned char kGb18030FirstSupplementaryByte = 0x90;

}							/* namespace */

/* The maps of the encoding on the far side of UTF-8, or the "not supported" error. */
static const VqEncodingMaps *
maps_for(int encoding, int src_encoding, int dest_encoding)
{
	const VqEncodingMaps *maps = vq_encoding_maps[encoding];

	if (maps == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("conversion between %s and %s is not supported",
						vq_encoding_to_char(src_encoding), vq_encoding_to_char(dest_encoding))));
	return maps;
}

/*
 * The code point of a four-byte GB18030 code beyond the basic plane at p
 * (of len bytes), or 0 when p holds none.
 */
static vq_wchar
gb18030_supplementary(const unsigned char *p, int len)
{
	if (len < 4 || p[0] < kGb18030FirstSupplementaryByte || p[1] < 0x30 || p[1] > 0x39 ||
		p[2] < 0x81 || p[2] > 0xfe || p[3] < 0x30 || p[3] > 0x39)
		return 0;

	uint32		index = (((p[0] - kGb18030FirstSupplementaryByte) * 10 + (p[1] - 0x30)) * 126 +
						 (p[2] - 0x81)) * 10 + (p[3] - 0x30);

	return index < kSupplementaryCount ? kFirstSupplementary + index : 0;
}

/* Writes the four-byte GB18030 code of a code point beyond the basic plane. */
static unsigned char *
gb18030_write_supplementary(vq_wchar c, unsigned char *out)
{
	uint32		index = c - kFirstSupplementary;

	out[3] = 0x30 + index % 10;
	index /= 10;
	out[2] = 0x81 + index % 126;
	index /= 126;
	out[1] = 0x30 + index % 10;
	out[0] = kGb18030FirstSupplementaryByte + index / 10;
	return out + 4;
}

/* The end of the NUL-terminated text that a table-driven routine wrote at out. */
static unsigned char *
end_of(unsigned char *out)
{
	return out + strlen(reinterpret_cast<char *>(out));
}

/*
 * Converts src through the map's routine, convert_run(bytes, dest,
 * length), except the characters for which own(character, its length)
 * is true: the run before such a character is converted, then
 * write_own(character, dest) writes it and returns the end of what it
 * wrote.  length(character, bytes remaining) is a character's length, or
 * -1 where the text goes wrong: the map's routine then takes all that
 * remains and reports it as it would have.
 */
template <typename Length, typename Own, typename WriteOwn, typename Run>
static void
convert_in_runs(const unsigned char *src, unsigned char *dest, int len, Length length, Own own,
				WriteOwn write_own, Run convert_run)
{
	const unsigned char *run = src;
	const unsigned char *p = src;
	int			remaining = len;

	while (remaining > 0 && *p != '\0')
	{
		int			l = IS_HIGHBIT_SET(*p) ? length(p, remaining) : 1;

		if (l < 0)
			break;
		if (own(p, l))
		{
			convert_run(run, dest, static_cast<int>(p - run));
			dest = write_own(p, end_of(dest));
			run = p + l;
		}
		p += l;
		remaining -= l;
	}
	convert_run(run, dest, static_cast<int>(src + len - run));
}

/* GB18030 to UTF-8: the codes beyond the basic plane by rule, the rest through the map. */
static void
gb18030_to_utf8(const unsigned char *src, unsigned char *dest, int len, const VqEncodingMaps *m)
{
	convert_in_runs(
		src, dest, len,
		[](const unsigned char *p, int remaining) {
			return vq_encoding_verifymb(VQ_GB18030, reinterpret_cast<const char *>(p), remaining);
		},
		[](const unsigned char *p, int l) { return gb18030_supplementary(p, l) != 0; },
		[](const unsigned char *p, unsigned char *out) {
			unicode_to_utf8(gb18030_supplementary(p, 4), out);
			return out + vq_utf_mblen(out);
		},
		[m](const unsigned char *run, unsigned char *out, int n) {
			LocalToUtf(run, out, m->to_utf, nullptr, m->to_utf_size, 0, VQ_GB18030, n);
		});
}

/*
 * UTF-8 to GB18030: a character beyond the basic plane by its row of the
 * map when it has one (a few have two-byte codes), else by rule; the rest
 * through the map.
 */
static void
utf8_to_gb18030(const unsigned char *src, unsigned char *dest, int len, const VqEncodingMaps *m)
{
	convert_in_runs(
		src, dest, len,
		[](const unsigned char *p, int remaining) {
			int			l = vq_utf_mblen(p);

			return l <= remaining && vq_utf8_islegal(p, l) ? l : -1;
		},
		[](const unsigned char *, int l) { return l == 4; },
		[m](const unsigned char *p, unsigned char *out) {
			uint32		packed = static_cast<uint32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
			const vq_utf_to_local *end = m->from_utf + m->from_utf_size;
			const vq_utf_to_local *row = std::lower_bound(
				m->from_utf, end, packed, [](const vq_utf_to_local &r, uint32 key) { return r.utf < key; });

			if (row == end || row->utf != packed)
				return gb18030_write_supplementary(utf8_to_unicode(p), out);
			for (int shift = 24; shift >= 0; shift -= 8)
				if ((row->code >> shift) & 0xff)
					*out++ = (row->code >> shift) & 0xff;
			return out;
		},
		[m](const unsigned char *run, unsigned char *out, int n) {
			UtfToLocal(run, out, m->from_utf, nullptr, m->from_utf_size, 0, VQ_GB18030, n);
		});
}

namespace
{

/* The arguments of a conversion procedure, checked; maps are those of the side that is not UTF-8. */
struct ConversionCall
{
	int			src_encoding;
	int			dest_encoding;
	const unsigned char *src;
	unsigned char *dest;
	int			len;
	const VqEncodingMaps *maps;
};

}							/* namespace */

static ConversionCall
conversion_call(FunctionCallFrame *fcinfo, bool to_utf8)
{
	ConversionCall c = {VQ_GETARG_INT32(0), VQ_GETARG_INT32(1),
						reinterpret_cast<const unsigned char *>(VQ_GETARG_CSTRING(2)),
						reinterpret_cast<unsigned char *>(VQ_GETARG_CSTRING(3)), VQ_GETARG_INT32(4), nullptr};

	check_encoding_conversion_args(c.src_encoding, c.dest_encoding, c.len, to_utf8 ? -1 : VQ_UTF8,
								   to_utf8 ? VQ_UTF8 : -1);
	c.maps = maps_for(to_utf8 ? c.src_encoding : c.dest_encoding, c.src_encoding, c.dest_encoding);
	return c;
}

/* local_to_utf8(source encoding, VQ_UTF8, source, destination, length) */
VQ_FUNCTION_INFO_V1(local_to_utf8)
{
	ConversionCall c = conversion_call(fcinfo, true);
	const VqEncodingMaps *m = c.maps;

	if (c.src_encoding == VQ_GB18030)
		gb18030_to_utf8(c.src, c.dest, c.len, m);
	else
		LocalToUtf(c.src, c.dest, m->to_utf, m->to_utf_combined, m->to_utf_size, m->to_utf_combined_size,
				   c.src_encoding, c.len);
	VQ_RETURN_VOID();
}

/* utf8_to_local(VQ_UTF8, destination encoding, source, destination, length) */
VQ_FUNCTION_INFO_V1(utf8_to_local)
{
	ConversionCall c = conversion_call(fcinfo, false);
	const VqEncodingMaps *m = c.maps;

	if (c.dest_encoding == VQ_GB18030)
		utf8_to_gb18030(c.src, c.dest, c.len, m);
	else
		UtfToLocal(c.src, c.dest, m->from_utf, m->from_utf_combined, m->from_utf_size,
				   m->from_utf_combined_size, c.dest_encoding, c.len);
	VQ_RETURN_VOID();
}
