/*
 * vq_lzcompress.cpp
 *	  A byte-oriented LZ77 coder for large variable-length values: a history
 *	  of the last 4096 input positions in 8192 hash lists, back-references
 *	  of 3 to 273 bytes at most 4094 bytes back, and a strategy that decides
 *	  when compression is attempted and when it is given up.
 *
 * Stream: groups of one control byte (bit 0 first; 0 a literal, 1 a tag)
 * and up to 8 items.  A tag is 2 bytes, (offset bits 8-11) << 4 | (length
 * - 3) and offset bits 0-7, or, for lengths of 18 and more, low nibble 15
 * and a third byte holding length - 18.  A tag copies byte by byte from
 * offset bytes back, so a short offset repeats a pattern.
 *
 * The history is process-wide and unlocked: one compression runs at a time
 * in a process.  The expander keeps no state.
 */
#include "vortaq.h"

#include <string.h>

#include "utils/vq_lzcompress.h"

namespace
{
constexpr int kHistoryLists = 8192;
constexpr int kHistoryMask = kHistoryLists - 1;
constexpr int kHistorySize = 4096;
constexpr int kMaxMatch = 273;
constexpr int kMaxOffset = 4095;	/* walks stop at this distance */

struct LzHistoryEntry
{
	LzHistoryEntry *next;		/* older entry of the same bucket */
	LzHistoryEntry *prev;		/* newer entry; null for the list head */
	int32		hindex;			/* bucket */
	const char *pos;			/* input position */
};

constexpr VQLZ_strategy kStrategyDefault = {32, INT32_MAX, 25, 1024, 128, 10};
constexpr VQLZ_strategy kStrategyAlways = {0, INT32_MAX, 0, INT32_MAX, 128, 6};
}

const VQLZ_strategy *const VQLZ_strategy_default = &kStrategyDefault;
const VQLZ_strategy *const VQLZ_strategy_always = &kStrategyAlways;

static LzHistoryEntry *hist_start[kHistoryLists];
static LzHistoryEntry hist_entries[kHistorySize];

Size
vqlz_total_length(const LzCompressedHeader *lzdata)
{
	uint32		word;

	memcpy(&word, lzdata, sizeof(word));
	return word >> 2;
}

/*
 * Bucket of position p: the bytes are taken as signed and sign-extended,
 * which decides which positions share a list and so the exact output.
 */
static inline int
hist_index(const char *p, const char *end)
{
	const int32 s0 = static_cast<signed char>(p[0]);

	if (end - p < 4)
		return s0 & kHistoryMask;

	const int32 s1 = static_cast<signed char>(p[1]);
	const int32 s2 = static_cast<signed char>(p[2]);
	const int32 s3 = static_cast<signed char>(p[3]);

	return ((s0 << 9) ^ (s1 << 6) ^ (s2 << 3) ^ s3) & kHistoryMask;
}

/* Puts position p at the head of its list, recycling the oldest entry. */
static inline void
hist_add(const char *p, const char *end, int *next_entry, bool *recycle)
{
	LzHistoryEntry *e = &hist_entries[*next_entry];
	const int	hindex = hist_index(p, end);

	if (*recycle)
	{
		if (e->prev == nullptr)
			hist_start[e->hindex] = e->next;
		else
			e->prev->next = e->next;
		if (e->next != nullptr)
			e->next->prev = e->prev;
	}
	LzHistoryEntry *head = hist_start[hindex];

	e->next = head;
	e->prev = nullptr;
	e->hindex = hindex;
	e->pos = p;
	if (head != nullptr)
		head->prev = e;
	hist_start[hindex] = e;

	if (++*next_entry >= kHistorySize)
	{
		*next_entry = 0;
		*recycle = true;
	}
}

/*
 * The longest match for input at p among the history entries of its
 * bucket, newest first; the good-match length g shrinks by drop percent
 * after every entry visited.  1 with *lenp and *offp set when a match of
 * at least 3 bytes was found.
 */
static int
vqlz_best_match(LzHistoryEntry **hstart, const char *input, const char *end, int *lenp,
				int *offp, int good_match, int good_drop)
{
	int			len = 0;
	int			off = 0;
	LzHistoryEntry *hent = hstart[hist_index(input, end)];

	while (hent != nullptr)
	{
		const char *ip = input;
		const char *hp = hent->pos;
		const int32 thisoff = static_cast<int32>(ip - hp);

		if (thisoff >= kMaxOffset)
			break;

		int			thislen = 0;

		if (len >= 16)
		{
			if (memcmp(ip, hp, len) == 0)
			{
				thislen = len;
				ip += len;
				hp += len;
				while (ip < end && *ip == *hp && thislen < kMaxMatch)
				{
					thislen++;
					ip++;
					hp++;
				}
			}
		}
		else
		{
			while (ip < end && *ip == *hp && thislen < kMaxMatch)
			{
				thislen++;
				ip++;
				hp++;
			}
		}
		if (thislen > len)
		{
			len = thislen;
			off = thisoff;
		}

		hent = hent->next;
		if (hent == nullptr || len >= good_match)
			break;
		good_match -= (good_match * good_drop) / 100;
	}
	if (len > 2)
	{
		*lenp = len;
		*offp = off;
		return 1;
	}
	return 0;
}

bool
vqlz_compress(const char *source, int32 slen, LzCompressedHeader *dest,
			  const VQLZ_strategy *strategy)
{
	if (strategy == nullptr)
		strategy = VQLZ_strategy_default;
	if (strategy->good_match_length <= 0 || slen < strategy->min_input_bytes ||
		slen > strategy->max_input_bytes)
		return false;

	dest->rawsize = slen;

	const int	good_match = Min(Max(strategy->good_match_length, 17), kMaxMatch);
	const int	good_drop = Min(Max(strategy->good_match_drop_percent, 0), 100);
	const int	need_rate = Min(Max(strategy->min_saving_percent, 0), 99);
	int32		result_max;

	/* Stream limit; the first form keeps the product inside 32 bits. */
	if (slen > (INT32_MAX / 100))
		result_max = (slen / 100) * (100 - need_rate);
	else
		result_max = (slen * (100 - need_rate)) / 100;

	memset(hist_start, 0, sizeof(hist_start));

	unsigned char *const bstart = reinterpret_cast<unsigned char *>(dest) + kLzHeaderSize;
	unsigned char *bp = bstart;
	const char *dp = source;
	const char *const dend = source + slen;
	int			next_entry = 0;
	bool		recycle = false;
	bool		found_match = false;
	unsigned char ctrl_dummy = 0;
	unsigned char *ctrlp = &ctrl_dummy;
	unsigned char ctrlb = 0;
	unsigned char ctrl = 0;

	while (dp < dend)
	{
		const int32 produced = static_cast<int32>(bp - bstart);

		if (produced >= result_max)
			return false;
		if (!found_match && produced >= strategy->give_up_after_bytes)
			return false;

		if (ctrl == 0)
		{
			*ctrlp = ctrlb;
			ctrlp = bp++;
			ctrlb = 0;
			ctrl = 1;
		}

		int			match_len;
		int			match_off;

		if (vqlz_best_match(hist_start, dp, dend, &match_len, &match_off, good_match,
							good_drop))
		{
			ctrlb |= ctrl;
			if (match_len > 17)
			{
				bp[0] = static_cast<unsigned char>(((match_off & 0xF00) >> 4) | 0x0F);
				bp[1] = static_cast<unsigned char>(match_off & 0xFF);
				bp[2] = static_cast<unsigned char>(match_len - 18);
				bp += 3;
			}
			else
			{
				bp[0] = static_cast<unsigned char>(((match_off & 0xF00) >> 4) | (match_len - 3));
				bp[1] = static_cast<unsigned char>(match_off & 0xFF);
				bp += 2;
			}
			while (match_len-- > 0)
			{
				hist_add(dp, dend, &next_entry, &recycle);
				dp++;
			}
			found_match = true;
		}
		else
		{
			*bp++ = static_cast<unsigned char>(*dp);
			hist_add(dp, dend, &next_entry, &recycle);
			dp++;
		}
		ctrl = static_cast<unsigned char>(ctrl << 1);
	}

	*ctrlp = ctrlb;

	const int32 result_size = static_cast<int32>(bp - bstart);

	if (result_size >= result_max)
		return false;

	const uint32 word = (static_cast<uint32>(result_size + kLzHeaderSize) << 2) | 0x2;

	memcpy(dest, &word, sizeof(word));
	return true;
}

static void
corrupt_data(void)
{
	elog(ERROR, "compressed data is corrupt");
}

void
vqlz_decompress(const LzCompressedHeader *source, char *dest)
{
	const Size	total = vqlz_total_length(source);

	if (total < kLzHeaderSize || source->rawsize < 0)
		corrupt_data();

	const unsigned char *sp = reinterpret_cast<const unsigned char *>(source) + kLzHeaderSize;
	const unsigned char *const srcend = reinterpret_cast<const unsigned char *>(source) + total;
	unsigned char *dp = reinterpret_cast<unsigned char *>(dest);
	unsigned char *const destend = dp + source->rawsize;

	/*
	 * Every read is checked against the stream's end and every copy against
	 * both the output's end and the bytes produced so far: a corrupt value
	 * is reported without touching memory outside either buffer.
	 */
	bool		overrun = false;

	while (!overrun && sp < srcend && dp < destend)
	{
		unsigned char ctrl = *sp++;

		for (int ctrlc = 0; ctrlc < 8 && sp < srcend; ctrlc++)
		{
			if (ctrl & 1)
			{
				if (srcend - sp < 2)
					corrupt_data();

				int32		len = (sp[0] & 0x0F) + 3;
				const int32 off = ((sp[0] & 0xF0) << 4) | sp[1];

				sp += 2;
				if (len == 18)
				{
					if (sp >= srcend)
						corrupt_data();
					len += *sp++;
				}
				if (off == 0 || off > dp - reinterpret_cast<unsigned char *>(dest))
					corrupt_data();
				if (len > destend - dp)
				{
					overrun = true;
					break;
				}
				/* Byte by byte: an overlapping copy repeats the pattern. */
				while (len-- > 0)
				{
					*dp = dp[-off];
					dp++;
				}
			}
			else
			{
				if (dp >= destend)
					break;
				*dp++ = *sp++;
			}
			ctrl >>= 1;
		}
	}

	if (overrun || dp != destend || sp != srcend)
		corrupt_data();
}
