/*
 * string_search.cpp
 *	  Cutting, searching, replacing and splitting text by character
 *	  position: substring, overlay, position, replace, the n-th field of a
 *	  separated string, the leftmost and rightmost characters and reversal,
 *	  with the substring search they and the array splitting share.
 *
 * The search is Boyer-Moore-Horspool over bytes in single-byte encodings and
 * over 32-bit wide characters otherwise.  Positions and lengths count
 * characters; position 1 is the first.  Sums of a user's start and length
 * are taken in 64 bits, so a huge length means "to the end" and never wraps.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/string_search.h"

/* ---------- the substring search ---------- */

/* The skip-table size for a search over search_len positions. */
static int32
skip_mask_for(int32 search_len)
{
	// The mask is a power of two minus one, so masking a character gives a table index directly. A
	// short search gets a small table because filling 256 entries could cost more than the scan.
	if (search_len < 16)
		return 3;
	if (search_len < 64)
		return 7;
	if (search_len < 128)
		return 15;
	if (search_len < 512)
		return 31;
	if (search_len < 2048)
		return 63;
	if (search_len < 4096)
		return 127;
	return 255;
}

template <typename Ch>
static void
build_skip_table(const Ch *needle, SubstringSearch *state)
{
	int32		nlen = state->needle_len;

	// Characters that share their low bits share a slot, and the last write leaves the smallest
	// shift there, so a collision can shorten a jump but not skip a match. For "abab" the slot of
	// "a" ends at 1 and that of "b" at 2, and untouched slots keep 4.
	state->skip_mask = skip_mask_for(state->haystack_len - nlen);
	for (int32 i = 0; i <= state->skip_mask; i++)
		state->skip_table[i] = nlen;
	/* Every needle character but the last; later ones overwrite earlier ones. */
	for (int32 i = 0; i < nlen - 1; i++)
		state->skip_table[static_cast<uint32>(needle[i]) & state->skip_mask] = nlen - 1 - i;
}

// In a single-byte encoding the state points into the two texts, which must outlive it. Otherwise
// it owns palloc'd wide copies that substring_search_free releases.
void
substring_search_init(const text *haystack, const text *needle, SubstringSearch *state)
{
	const char *hs = VARDATA_ANY(haystack);
	const char *nd = VARDATA_ANY(needle);
	int			hbytes = static_cast<int>(VARSIZE_ANY_EXHDR(haystack));
	int			nbytes = static_cast<int>(VARSIZE_ANY_EXHDR(needle));

	state->haystack_wide = nullptr;
	state->needle_wide = nullptr;
	state->skip_mask = 0;
	if (vq_database_encoding_max_length() == 1)
	{
		state->use_wide = false;
		state->haystack_bytes = hs;
		state->needle_bytes = nd;
		state->haystack_len = hbytes;
		state->needle_len = nbytes;
	}
	else
	{
		state->use_wide = true;
		state->haystack_bytes = nullptr;
		state->needle_bytes = nullptr;
		// A character takes at least one byte, so the byte counts bound the number of wide
		// characters.
		state->haystack_wide = palloc_array<vq_wchar>(hbytes + 1);
		state->needle_wide = palloc_array<vq_wchar>(nbytes + 1);
		state->haystack_len = vq_mb2wchar_with_len(hs, state->haystack_wide, hbytes);
		state->needle_len = vq_mb2wchar_with_len(nd, state->needle_wide, nbytes);
	}

	// In the other cases the skip table stays unset: a one-character needle is found by a plain
	// scan, and substring_search_next returns before searching for an empty or too long one.
	if (state->haystack_len >= state->needle_len && state->needle_len > 1)
	{
		if (state->use_wide)
			build_skip_table(state->needle_wide, state);
		else
			build_skip_table(reinterpret_cast<const unsigned char *>(state->needle_bytes), state);
	}
}

// Takes a zero-based p but returns a one-based position, or 0 for no match. Needle "abd" in
// "abcabd": h starts at 2 on "c", which is not in the needle, so h moves by 3 to 5, where the
// match gives 4.
template <typename Ch>
static int32
search_from(const Ch *haystack, const Ch *needle, int32 p, const SubstringSearch *state)
{
	int32		hlen = state->haystack_len;
	int32		nlen = state->needle_len;

	if (nlen == 1)
	{
		for (int32 i = p; i < hlen; i++)
			if (haystack[i] == needle[0])
				return i + 1;
		return 0;
	}

	/* h is the haystack index under the needle's last character. */
	for (int32 h = p + nlen - 1; h < hlen;)
	{
		int32		n = nlen - 1;
		int32		k = h;

		while (haystack[k] == needle[n])
		{
			if (n == 0)
				return k + 1;
			n--;
			k--;
		}
		// The jump depends on the character under the needle's end, wherever the mismatch was. It
		// is at least 1, since the needle's last character is left out of the table, so the loop
		// advances.
		h += state->skip_table[static_cast<uint32>(haystack[h]) & state->skip_mask];
	}
	return 0;
}

// The one-based position of the first match at or after start, which must be at least 1, or 0. An
// empty needle matches at start itself, so a caller that loops over matches has to rule it out
// first.
int32
substring_search_next(int32 start, SubstringSearch *state)
{
	if (state->needle_len <= 0)
		return start;

	int32		p = start - 1;

	// Besides ending hopeless searches early, this keeps search_from from reading a skip table
	// that was not built for a needle longer than the haystack.
	if (static_cast<int64>(state->haystack_len) < static_cast<int64>(p) + state->needle_len)
		return 0;
	if (state->use_wide)
		return search_from(state->haystack_wide, state->needle_wide, p, state);
	return search_from(reinterpret_cast<const unsigned char *>(state->haystack_bytes),
					   reinterpret_cast<const unsigned char *>(state->needle_bytes), p, state);
}

void
substring_search_free(SubstringSearch *state)
{
	if (state->use_wide)
	{
		pfree(state->haystack_wide);
		pfree(state->needle_wide);
		state->haystack_wide = nullptr;
		state->needle_wide = nullptr;
	}
}

// The walk has no end pointer: the caller must know that count characters remain at p.
int32
chars_to_bytes(const char *p, int32 count)
{
	if (vq_database_encoding_max_length() == 1)
		return count;

	int32		bytes = 0;

	for (int32 i = 0; i < count; i++)
	{
		int			l = vq_mblen(p + bytes);

		bytes += l;
	}
	return bytes;
}

/* ---------- substring and overlay ---------- */

static text *
empty_text(void)
{
	return cstring_to_text_with_len("", 0);
}

void
negative_substring_length(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_SUBSTRING_ERROR),
			 errmsg("negative substring length not allowed")));
	__builtin_unreachable();
}

// Only the upper bound is cut. The callers here pass values that are not negative, and a cut
// length still reaches past the end of a value.
int32
clamp_int32(int64 v)
{
	return v > INT32_MAX ? INT32_MAX : static_cast<int32>(v);
}

// Positions before 1 use up the count: start -1 with count 4 gives end 3 and first 1, so
// characters 1 and 2. Without length_given, count is ignored and the result runs to the end.
text *
text_substring_at(Datum value, int32 start, int32 count, bool length_given)
{
	int			max_len = vq_database_encoding_max_length();
	struct varlena *raw = reinterpret_cast<struct varlena *>(DatumGetPointer(value));
	int64		first = Max(start, 1);
	int64		end = static_cast<int64>(start) + count;

	if (max_len < 1)
	{
		elog(ERROR, "invalid backend encoding: encoding max length < 1");
		__builtin_unreachable();
	}
	if (length_given)
	{
		if (end < start)
			negative_substring_length();
		// This also protects the -1 that means "to the end" below: start -3 with count 3 gives end
		// 0 and first 1, and end - first would be -1.
		if (end < 1)
			return empty_text();
	}

	if (max_len == 1)
	{
		/* Characters are bytes: fetch only the slice. */
		int32		nbytes = length_given ? clamp_int32(end - first) : -1;

		return static_cast<text *>(vq_detoast_datum_slice(raw, static_cast<int32>(first - 1),
														  nbytes));
	}

	/* No result needs more than end x (maximum character size) bytes. */
	int64		want = length_given ? end - first : -1;
	struct varlena *slice = raw;

	// The byte offset of a character is known only by walking from the front, so the slice starts
	// at 0. It has room for end characters, one more than the last one wanted, so a character
	// split by the cut is not part of the result.
	if (VARATT_IS_COMPRESSED(raw) || VARATT_IS_EXTERNAL(raw))
		slice = vq_detoast_datum_slice(raw, 0, length_given ? clamp_int32(end * max_len) : -1);

	const char *p = VARDATA_ANY(slice);
	int			nbytes = static_cast<int>(VARSIZE_ANY_EXHDR(slice));
	text	   *result;

	if (nbytes == 0)
		result = empty_text();
	else
	{
		int64		slice_chars = vq_mbstrlen_with_len(p, nbytes);

		if (first > slice_chars)
			result = empty_text();
		else
		{
			// stop is exclusive. In a five-character string, start 4 and count 10 give Min(14, 6),
			// so characters 4 and 5.
			int64		stop = want > -1 ? Min(first + want, 1 + slice_chars) : 1 + slice_chars;

			for (int64 i = 1; i < first; i++)
				p += vq_mblen(p);

			const char *from = p;

			for (int64 i = first; i < stop; i++)
				p += vq_mblen(p);
			result = cstring_to_text_with_len(from, static_cast<int>(p - from));
		}
	}
	// An inline, uncompressed value was read in place and belongs to the caller.
	if (slice != raw)
		pfree(slice);
	return result;
}

// Joins what precedes start, the replacement and what follows the replaced span. "abcdef" with
// "XY" at 3 for 2 takes "ab" and the tail from 5, giving "abXYef". A count of 0 inserts, and a
// negative one repeats characters before start in the tail.
text *
overlay_through(SubstringRoutine substring, Datum value, text *replacement, int32 start,
				int32 count)
{
	int32		after;

	if (start <= 0)
		negative_substring_length();
	if (__builtin_add_overflow(start, count, &after))
	{
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("integer out of range")));
		__builtin_unreachable();
	}

	text	   *head = substring(value, 1, start - 1, true);
	text	   *tail = substring(value, after, -1, false);

	return text_concat_pair(text_concat_pair(head, replacement), tail);
}

text *
text_overlay_at(text *value, text *replacement, int32 start, int32 count)
{
	return overlay_through(text_substring_at, PointerGetDatum(value), replacement, start, count);
}

Datum
text_substr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_substring_at(VQ_GETARG_DATUM(0), VQ_GETARG_INT32(1),
									   VQ_GETARG_INT32(2), true));
}

Datum
text_substr_no_len(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_substring_at(VQ_GETARG_DATUM(0), VQ_GETARG_INT32(1), -1, false));
}

Datum
textoverlay(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_overlay_at(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
									 VQ_GETARG_INT32(2), VQ_GETARG_INT32(3)));
}

Datum
textoverlay_no_len(VQ_FUNCTION_ARGS)
{
	// Without a length, as many characters are replaced as the replacement has.
	text	   *replacement = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(text_overlay_at(VQ_GETARG_TEXT_PP(0), replacement, VQ_GETARG_INT32(2),
									 text_char_count(PointerGetDatum(replacement))));
}

/* ---------- position, replace and split ---------- */

Datum
textpos(VQ_FUNCTION_ARGS)
{
	SubstringSearch state;

	// An empty needle is found at 1, even in an empty string.
	substring_search_init(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1), &state);

	int32		pos = substring_search_next(1, &state);

	substring_search_free(&state);
	VQ_RETURN_INT32(pos);
}

Datum
replace_text(VQ_FUNCTION_ARGS)
{
	text	   *src = VQ_GETARG_TEXT_PP(0);
	text	   *from = VQ_GETARG_TEXT_PP(1);
	text	   *to = VQ_GETARG_TEXT_PP(2);
	SubstringSearch state;

	substring_search_init(src, from, &state);

	// An empty needle would match at every call without moving forward, and the loop below would
	// not end.
	int32		pos = state.haystack_len < 1 || state.needle_len < 1
		? 0 : substring_search_next(1, &state);

	if (pos == 0)
	{
		substring_search_free(&state);
		VQ_RETURN_TEXT_P(src);
	}

	/* A match has the needle's bytes. */
	int			from_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(from));
	const char *cur = VARDATA_ANY(src);
	const char *src_end = cur + VARSIZE_ANY_EXHDR(src);
	// cur in bytes and cur_pos in characters mark the same place, just after the last match, and
	// must advance together.
	int32		cur_pos = 1;
	StringInfoData buf;

	initStringInfo(&buf);
	while (pos > 0)
	{
		InterruptCheck();

		int32		gap = chars_to_bytes(cur, pos - cur_pos);

		appendBinaryStringInfo(&buf, cur, gap);
		appendBinaryStringInfo(&buf, VARDATA_ANY(to), static_cast<int>(VARSIZE_ANY_EXHDR(to)));
		cur += gap + from_bytes;
		// The search resumes after the match, so matches do not overlap: replacing "aa" in "aaa"
		// changes the first two characters and keeps the last.
		cur_pos = pos + state.needle_len;
		pos = substring_search_next(cur_pos, &state);
	}
	appendBinaryStringInfo(&buf, cur, static_cast<int>(src_end - cur));
	substring_search_free(&state);

	text	   *result = cstring_to_text_with_len(buf.data, buf.content_length);

	pfree(buf.data);
	VQ_RETURN_TEXT_P(result);
}

Datum
split_text(VQ_FUNCTION_ARGS)
{
	text	   *src = VQ_GETARG_TEXT_PP(0);
	text	   *sep = VQ_GETARG_TEXT_PP(1);
	int32		field = VQ_GETARG_INT32(2);
	SubstringSearch state;

	if (field < 1)
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("field position must be greater than zero")));
		__builtin_unreachable();
	}

	substring_search_init(src, sep, &state);

	text	   *result;

	if (state.haystack_len < 1)
		result = empty_text();
	else if (state.needle_len < 1)
		result = field == 1 ? src : empty_text();
	else
	{
		// pos is the separator that ends the current field, or 0 when the field runs to the end of
		// the string.
		int32		pos = substring_search_next(1, &state);
		int32		field_start = 1;

		if (pos == 0)
			result = field == 1 ? src : empty_text();
		else
		{
			/* Step over the separators before the wanted field. */
			while (pos > 0 && --field > 0)
			{
				InterruptCheck();
				field_start = pos + state.needle_len;
				pos = substring_search_next(field_start, &state);
			}
			// For "a,b,c", field 3 leaves the loop with field 1, pos 0 and field_start 5, so the
			// rest is "c". Field 4 runs out of separators with field still 2 and gives an empty
			// text.
			if (pos == 0 && field == 1)
				result = text_substring_at(PointerGetDatum(src), field_start, -1, false);
			else if (pos == 0)
				result = empty_text();
			else
				result = text_substring_at(PointerGetDatum(src), field_start, pos - field_start,
										   true);
		}
	}
	substring_search_free(&state);
	VQ_RETURN_TEXT_P(result);
}

/* ---------- left, right and reverse ---------- */

Datum
text_left(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	int64		n = VQ_GETARG_INT32(1);
	const char *p = VARDATA_ANY(s);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(s));

	// A negative n drops characters from the end: -2 on "abcde" becomes 3 and gives "abc", while
	// -10 becomes -5 and gives an empty text.
	if (n < 0)
		n += vq_mbstrlen_with_len(p, len);

	int			bytes = n <= 0 ? 0 : vq_mbcharcliplen(p, len, static_cast<int>(Min(n, len)));

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(p, bytes));
}

Datum
text_right(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	int64		n = VQ_GETARG_INT32(1);
	const char *p = VARDATA_ANY(s);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(s));
	/* The characters to skip; in 64 bits, since -n of the smallest int4 does not fit. */
	int64		skip = n < 0 ? -n : vq_mbstrlen_with_len(p, len) - n;
	// On "abcde", n of 2 skips 3 and gives "de", -2 skips 2 and gives "cde", and 8 yields -3, so
	// nothing is skipped. Capping skip at the byte length makes it fit an int without changing the
	// result.
	int			off = skip <= 0 ? 0 : vq_mbcharcliplen(p, len, static_cast<int>(Min(skip, len)));

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(p + off, len - off));
}

Datum
text_reverse(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	const char *p = VARDATA_ANY(s);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(s));
	text	   *result = static_cast<text *>(palloc(len + kVarHdrSz));
	// dst starts just past the last byte and moves down as p moves up. Both cover len bytes, so
	// the result is filled exactly.
	char	   *dst = VARDATA(result) + len;

	SET_VARSIZE(result, len + kVarHdrSz);
	if (vq_database_encoding_max_length() == 1)
	{
		for (int i = 0; i < len; i++)
			*--dst = p[i];
	}
	else
	{
		/* Whole characters from the front to the back, each in its byte order. */
		for (const char *end = p + len; p < end;)
		{
			int			l = vq_mblen(p);

			// A last character whose lead byte promises more bytes than remain is cut to those
			// present, which keeps dst from moving before the start of the result.
			if (l > end - p)
				l = static_cast<int>(end - p);
			dst -= l;
			memcpy(dst, p, l);
			p += l;
		}
	}
	VQ_RETURN_TEXT_P(result);
}
