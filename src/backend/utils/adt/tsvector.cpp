/*
 * tsvector.cpp
 *	  The text-search vector type tsvector: the lexeme order, text input
 *	  (tokens gathered, sorted and merged), text output, and the binary
 *	  forms.
 *
 * Every builder leaves the entry array sorted by the lexeme order and free
 * of repeats, since lookups binary-search it; only binary input keeps what
 * the client sent apart from sorting it.  Binary input checks the declared
 * count against the bytes the message still holds before it allocates
 * (each lexeme takes at least its terminating zero and a position count),
 * so a few bytes cannot make it ask for a gigabyte.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

int32
tsCompareString(const char *a, int lena, const char *b, int lenb, bool prefix)
{
	if (lena == 0)
		return prefix ? 0 : (lenb > 0 ? -1 : 0);
	if (lenb == 0)
		return 1;

	int			cmp = memcmp(a, b, static_cast<size_t>(Min(lena, lenb)));

	if (cmp != 0)
		return cmp;
	if (prefix)
		return lena > lenb ? 1 : 0;
	return lena == lenb ? 0 : (lena < lenb ? -1 : 1);
}

namespace
{
/* A token of text input: its lexeme in the scratch buffer and its positions. */
struct CollectedLexeme
{
	int			offset;
	int			len;
	LexemePos  *pos;			/* null when none */
	int			npos;
};

int
compare_positions(const void *a, const void *b)
{
	int			pa = lexpos_position(*static_cast<const LexemePos *>(a));
	int			pb = lexpos_position(*static_cast<const LexemePos *>(b));

	return pa == pb ? 0 : (pa > pb ? 1 : -1);
}

/*
 * Sorts a position list and keeps each position once, with its strongest
 * weight; at most 256 positions.  Positions past the ceiling were read as
 * the ceiling, so they end the list as one position.  A repeat is merged
 * even after the last position was taken, so the weight kept does not
 * depend on the order the sort left repeats in.
 */
int
unique_positions(LexemePos *a, int l)
{
	if (l <= 1)
		return l;
	vq_qsort(a, static_cast<size_t>(l), sizeof(LexemePos), compare_positions);

	int			taken = 1;

	for (int i = 1; i < l; i++)
	{
		LexemePos  *last = &a[taken - 1];

		if (lexpos_position(a[i]) != lexpos_position(*last))
		{
			if (taken >= VQ_MAX_POSITIONS)
				break;
			a[taken++] = a[i];
		}
		else if (lexpos_weight(a[i]) > lexpos_weight(*last))
			*last = make_lexpos(lexpos_position(*last), lexpos_weight(a[i]));
	}
	return taken;
}

int
compare_collected(const void *a, const void *b, void *arg)
{
	const CollectedLexeme *ea = static_cast<const CollectedLexeme *>(a);
	const CollectedLexeme *eb = static_cast<const CollectedLexeme *>(b);
	const char *buf = static_cast<const char *>(arg);

	return tsCompareString(buf + ea->offset, ea->len, buf + eb->offset, eb->len, false);
}

/*
 * Sorts the tokens and merges repeats (positions appended or adopted);
 * returns the number kept and their string-area size in *outbuflen.
 */
int
unique_lexeme_entries(CollectedLexeme *a, int l, char *buf, int *outbuflen)
{
	/* the string area after one more lexeme: its bytes, then its positions at an even offset */
	auto		grow = [](int size, const CollectedLexeme &e) {
		size += e.len;
		if (e.npos > 0)
			size += (size & 1) + static_cast<int>(sizeof(uint16) + sizeof(LexemePos) * e.npos);
		return size;
	};

	if (l == 1)
	{
		a[0].npos = a[0].pos != nullptr ? unique_positions(a[0].pos, a[0].npos) : 0;
		*outbuflen = grow(0, a[0]);
		return l;
	}

	qsort_arg(a, static_cast<size_t>(l), sizeof(CollectedLexeme), compare_collected, buf);

	int			kept = 0;
	int			size = 0;

	for (int i = 1; i <= l; i++)
	{
		CollectedLexeme &cur = a[kept];

		if (i < l && a[i].len == cur.len &&
			memcmp(buf + a[i].offset, buf + cur.offset, static_cast<size_t>(cur.len)) == 0)
		{
			if (a[i].npos == 0)
				continue;
			if (cur.npos == 0)
			{
				cur.pos = a[i].pos;
				cur.npos = a[i].npos;
				continue;
			}
			cur.pos = static_cast<LexemePos *>(
				repalloc(cur.pos, sizeof(LexemePos) * static_cast<size_t>(cur.npos + a[i].npos)));
			memcpy(cur.pos + cur.npos, a[i].pos, sizeof(LexemePos) * static_cast<size_t>(a[i].npos));
			cur.npos += a[i].npos;
			pfree(a[i].pos);
			continue;
		}
		if (cur.npos > 0)
			cur.npos = unique_positions(cur.pos, cur.npos);
		size = grow(size, cur);
		if (i < l)
			a[++kept] = a[i];
	}
	*outbuflen = size;
	return kept + 1;
}

/* Appends the lexeme's text and its position list to the string area at off; the new offset. */
int
write_lexeme(char *strings, int off, const char *lexeme, int len, const LexemePos *pos, int npos)
{
	memcpy(strings + off, lexeme, static_cast<size_t>(len));
	off += len;
	if (npos > 0)
	{
		uint16		n = static_cast<uint16>(npos);

		off += off & 1;
		memcpy(strings + off, &n, sizeof(n));
		off += sizeof(n);
		memcpy(strings + off, pos, sizeof(LexemePos) * static_cast<size_t>(npos));
		off += static_cast<int>(sizeof(LexemePos)) * npos;
	}
	return off;
}

int
compare_entries(const void *a, const void *b, void *arg)
{
	LexemeEntry ea = *static_cast<const LexemeEntry *>(a);
	LexemeEntry eb = *static_cast<const LexemeEntry *>(b);
	const char *strings = static_cast<const char *>(arg);

	return tsCompareString(strings + lexeme_offset(ea), lexeme_len(ea), strings + lexeme_offset(eb),
						   lexeme_len(eb), false);
}
}							/* namespace */

Datum
tsvectorin(VQ_FUNCTION_ARGS)
{
	char	   *buf = VQ_GETARG_CSTRING(0);
	VectorTokenizer *state = init_tsvector_parser(buf, false, false);
	int			arrlen = 64;
	CollectedLexeme *arr = palloc_array<CollectedLexeme>(static_cast<size_t>(arrlen));
	int			buflen = 256;
	char	   *tmpbuf = static_cast<char *>(palloc(static_cast<size_t>(buflen)));
	int			cur = 0;
	int			len = 0;
	char	   *token;
	int			toklen;
	LexemePos  *pos;
	int			poslen;

	while (gettoken_tsvector(state, &token, &toklen, &pos, &poslen, nullptr))
	{
		if (toklen > VQ_LEXEME_MAX_TEXT_LEN)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("word is too long (%ld bytes, max %ld bytes)", static_cast<long>(toklen),
							static_cast<long>(VQ_LEXEME_MAX_TEXT_LEN))));
		if (cur > VQ_TSVECTOR_MAX_STRING)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("string is too long for tsvector (%ld bytes, max %ld bytes)",
							static_cast<long>(cur), static_cast<long>(VQ_TSVECTOR_MAX_STRING))));
		if (len >= arrlen)
		{
			arrlen *= 2;
			arr = static_cast<CollectedLexeme *>(
				repalloc(arr, sizeof(CollectedLexeme) * static_cast<size_t>(arrlen)));
		}
		while (cur + toklen >= buflen)
		{
			buflen *= 2;
			tmpbuf = static_cast<char *>(repalloc(tmpbuf, static_cast<size_t>(buflen)));
		}
		arr[len] = CollectedLexeme{cur, toklen, pos, poslen};
		memcpy(tmpbuf + cur, token, static_cast<size_t>(toklen));
		cur += toklen;
		len++;
	}
	close_tsvector_parser(state);

	int			strsize = 0;

	if (len > 0)
		len = unique_lexeme_entries(arr, len, tmpbuf, &strsize);
	if (strsize > VQ_TSVECTOR_MAX_STRING)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("string is too long for tsvector (%d bytes, max %d bytes)", strsize,
						VQ_TSVECTOR_MAX_STRING)));

	size_t		totallen = tsvector_calc_size(len, static_cast<size_t>(strsize));
	TSVector	in = static_cast<TSVector>(palloc0(totallen));

	SET_VARSIZE(in, totallen);
	in->size = len;

	char	   *strings = tsv_strings(in);
	int			off = 0;

	for (int i = 0; i < len; i++)
	{
		tsv_entries(in)[i] = make_lexeme_entry(arr[i].npos > 0, arr[i].len, off);
		off = write_lexeme(strings, off, tmpbuf + arr[i].offset, arr[i].len, arr[i].pos, arr[i].npos);
		if (arr[i].pos != nullptr)
			pfree(arr[i].pos);
	}
	pfree(tmpbuf);
	pfree(arr);
	VQ_RETURN_TSVECTOR(in);
}

Datum
tsvectorout(VQ_FUNCTION_ARGS)
{
	TSVector	out = VQ_GETARG_TSVECTOR(0);
	LexemeEntry *entries = tsv_entries(out);
	char	   *strings = tsv_strings(out);
	int			maxlen = vq_database_encoding_max_length();
	size_t		lenbuf = 3 * static_cast<size_t>(out->size) + 1;

	for (int i = 0; i < out->size; i++)
	{
		lenbuf += static_cast<size_t>(lexeme_len(entries[i])) * 2 * static_cast<size_t>(maxlen);
		if (tsv_poscount(out, entries[i]) > 0)
			lenbuf += 1 + 7 * static_cast<size_t>(tsv_poscount(out, entries[i]));
	}

	char	   *result = static_cast<char *>(palloc(lenbuf));
	char	   *p = result;

	for (int i = 0; i < out->size; i++)
	{
		const char *s = strings + lexeme_offset(entries[i]);
		const char *end = s + lexeme_len(entries[i]);

		if (i > 0)
			*p++ = ' ';
		*p++ = '\'';
		while (s < end)
		{
			int			clen = vq_mblen(s);

			if (clen > end - s)
				clen = static_cast<int>(end - s);
			if (*s == '\'' || *s == '\\')
				*p++ = *s;
			memcpy(p, s, static_cast<size_t>(clen));
			p += clen;
			s += clen;
		}
		*p++ = '\'';

		int			npos = tsv_poscount(out, entries[i]);

		if (npos > 0)
		{
			const LexemePos *pos = tsv_positions(out, entries[i]);

			*p++ = ':';
			for (int j = 0; j < npos; j++)
			{
				LexemePos	lp;

				memcpy(&lp, pos + j, sizeof(lp));
				if (j > 0)
					*p++ = ',';
				p += vq_snprintf(p, 6, "%d", lexpos_position(lp));
				switch (lexpos_weight(lp))
				{
					case 3:
						*p++ = 'A';
						break;
					case 2:
						*p++ = 'B';
						break;
					case 1:
						*p++ = 'C';
						break;
					default:
						break;
				}
			}
		}
	}
	*p = '\0';
	VQ_FREE_IF_COPY(out, 0);
	VQ_RETURN_CSTRING(result);
}

Datum
tsvectorsend(VQ_FUNCTION_ARGS)
{
	TSVector	vec = VQ_GETARG_TSVECTOR(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, vec->size, 4);
	for (int i = 0; i < vec->size; i++)
	{
		LexemeEntry e = tsv_entries(vec)[i];
		int			npos = tsv_poscount(vec, e);

		wq_sendtext(&buf, tsv_strings(vec) + lexeme_offset(e), lexeme_len(e));
		wq_sendbyte(&buf, '\0');
		wq_sendint(&buf, npos, 2);
		if (npos > 0)
		{
			const LexemePos *pos = tsv_positions(vec, e);

			for (int j = 0; j < npos; j++)
			{
				LexemePos	lp;

				memcpy(&lp, pos + j, sizeof(lp));
				wq_sendint(&buf, lp, 2);
			}
		}
	}
	VQ_FREE_IF_COPY(vec, 0);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
tsvectorrecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int32		nentries = static_cast<int32>(wq_getmsgint(buf, 4));

	/* each lexeme takes at least its zero byte and its 2-byte position count */
	if (nentries < 0 || nentries > VQ_TSVECTOR_MAX_COUNT || nentries > (buf->content_length - buf->cursor) / 3)
		elog(ERROR, "invalid size of tsvector");

	size_t		hdrlen = tsvector_calc_size(nentries, 0);
	size_t		len = hdrlen * 2;
	TSVector	vec = static_cast<TSVector>(palloc0(len));
	int			datalen = 0;
	bool		needSort = false;

	vec->size = nentries;
	for (int i = 0; i < nentries; i++)
	{
		const char *lexeme = wq_getmsgstring(buf);
		int			npos = static_cast<int>(wq_getmsgint(buf, 2));
		size_t		lex_len = strlen(lexeme);

		if (lex_len > static_cast<size_t>(VQ_LEXEME_MAX_LEN))
			elog(ERROR, "invalid tsvector: lexeme too long");
		if (datalen > VQ_TSVECTOR_MAX_STRING)
			elog(ERROR, "invalid tsvector: maximum total lexeme length exceeded");
		if (npos > VQ_MAX_POSITIONS)
			elog(ERROR, "unexpected number of tsvector positions");

		size_t		need = hdrlen + ((static_cast<size_t>(datalen) + lex_len + 1) & ~static_cast<size_t>(1)) +
			2 * (static_cast<size_t>(npos) + 1);

		while (need >= len)
		{
			len *= 2;
			vec = static_cast<TSVector>(repalloc(vec, len));
		}

		char	   *strings = tsv_strings(vec);

		tsv_entries(vec)[i] = make_lexeme_entry(npos != 0, static_cast<int>(lex_len), datalen);
		memcpy(strings + datalen, lexeme, lex_len);
		datalen += static_cast<int>(lex_len);
		if (i > 0 && compare_entries(&tsv_entries(vec)[i], &tsv_entries(vec)[i - 1], strings) <= 0)
			needSort = true;

		if (npos > 0)
		{
			uint16		n = static_cast<uint16>(npos);

			if (datalen & 1)
				strings[datalen++] = '\0';
			memcpy(strings + datalen, &n, sizeof(n));

			LexemePos  *pos = reinterpret_cast<LexemePos *>(strings + datalen + sizeof(n));

			for (int j = 0; j < npos; j++)
			{
				LexemePos	lp = static_cast<LexemePos>(wq_getmsgint(buf, 2));

				if (j > 0 && lexpos_position(lp) <= lexpos_position(pos[j - 1]))
					elog(ERROR, "position information is misordered");
				pos[j] = lp;
			}
			datalen += static_cast<int>(sizeof(n) + sizeof(LexemePos) * static_cast<size_t>(npos));
		}
	}
	SET_VARSIZE(vec, hdrlen + static_cast<size_t>(datalen));
	if (needSort)
		qsort_arg(tsv_entries(vec), static_cast<size_t>(vec->size), sizeof(LexemeEntry),
				  compare_entries, tsv_strings(vec));
	VQ_RETURN_TSVECTOR(vec);
}
