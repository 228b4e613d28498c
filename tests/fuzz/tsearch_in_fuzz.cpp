/*
 * tsearch_in_fuzz.cpp
 *	  libFuzzer target of the text-search types' input routines.  The first
 *	  byte picks the type (bit 0: tsvector or tsquery), the form (bit 1:
 *	  text or a binary message) and, for text, the database encoding (bit 2:
 *	  UTF8 or SQL_ASCII; binary messages are read in SQL_ASCII, whose
 *	  characters are single bytes); the rest is the input.  Every input must give a value or
 *	  an ERROR.  The text output of a value must read back as a value whose
 *	  text output is the same, and its binary form must be received as the
 *	  same value; a received value that the text form cannot write (an
 *	  empty lexeme or operand, one of 2,047 bytes, position 0, repeated or
 *	  unsorted lexemes) is
 *	  only written out.  A crash, a sanitizer report or a changed text is a
 *	  failure.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	return 0;
}

struct TypeRoutines
{
	Oid			in;
	Oid			out;
	Oid			send;
	Oid			recv;
};

static const TypeRoutines kVector = {fn_oid::tsvectorin, fn_oid::tsvectorout, fn_oid::tsvectorsend,
									 fn_oid::tsvectorrecv};
static const TypeRoutines kQuery = {fn_oid::tsqueryin, fn_oid::tsqueryout, fn_oid::tsquerysend,
									fn_oid::tsqueryrecv};

/* Whether the text form can write the vector as it is. */
static bool
vector_has_text_form(TSVector v)
{
	for (int i = 0; i < v->size; i++)
	{
		LexemeEntry e = tsv_entries(v)[i];

		if (lexeme_len(e) == 0 || lexeme_len(e) > VQ_LEXEME_MAX_TEXT_LEN)
			return false;
		if (i > 0)
		{
			LexemeEntry prev = tsv_entries(v)[i - 1];

			if (tsCompareString(tsv_strings(v) + lexeme_offset(prev), lexeme_len(prev),
								tsv_strings(v) + lexeme_offset(e), lexeme_len(e), false) >= 0)
				return false;
		}

		int			npos = tsv_poscount(v, e);
		const LexemePos *pos = tsv_positions(v, e);

		for (int j = 0; j < npos; j++)
		{
			LexemePos	lp;

			memcpy(&lp, pos + j, sizeof(lp));
			if (lexpos_position(lp) == 0)
				return false;
		}
	}
	return true;
}

static bool
query_has_text_form(TSQuery q)
{
	for (int i = 0; i < q->size; i++)
		if (tsq_items(q)[i].type == VQ_QI_OPERAND &&
			(operand_len(tsq_items(q)[i].operand) == 0 ||
			 operand_len(tsq_items(q)[i].operand) >= VQ_QUERY_MAX_OPERAND_LEN))
			return false;
	return true;
}

/* Reads the message; null for an ERROR. */
static Datum
receive(const TypeRoutines &r, const char *bytes, int len, bool *ok)
{
	Datum		value = 0;

	*ok = false;
	VQ_TRY();
	{
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, bytes, len);
		value = OidFunctionCall1(r.recv, PointerGetDatum(&buf));
		*ok = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();
	return value;
}

/*
 * The value's text must read back to the same text, and its binary form be
 * received with the same text; a vector read from text is in the layout
 * every builder writes, so the one received is equal to it as a value too.
 */
static void
check_round_trips(const TypeRoutines &r, Datum value, bool from_text_vector)
{
	char	   *out = DatumGetCString(OidFunctionCall1(r.out, value));
	Datum		again = OidFunctionCall1(r.in, CStringGetDatum(out));
	char	   *out2 = DatumGetCString(OidFunctionCall1(r.out, again));

	if (strcmp(out, out2) != 0)
		abort();

	bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(OidFunctionCall1(r.send, value)));
	bool		ok;
	Datum		received = receive(r, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ), &ok);

	if (!ok || strcmp(DatumGetCString(OidFunctionCall1(r.out, received)), out) != 0)
		abort();
	if (from_text_vector && DatumGetInt32(OidFunctionCall2(fn_oid::tsvector_cmp, value, received)) != 0)
		abort();
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	bool		is_vector = (data[0] & 1) == 0;
	bool		binary = (data[0] & 2) != 0;
	int			encoding = (binary || (data[0] & 4)) ? VQ_SQL_ASCII : VQ_UTF8;
	const TypeRoutines &r = is_vector ? kVector : kQuery;
	const char *bytes = reinterpret_cast<const char *>(data + 1);
	int			len = static_cast<int>(size - 1);

	SetDatabaseEncoding(encoding);

	/* the server verifies client text before any input routine sees it */
	if (binary || (vq_verify_mbstr(encoding, bytes, len, true) &&
				   memchr(bytes, '\0', static_cast<size_t>(len)) == nullptr))
	{
		Datum		value = 0;
		bool		ok = false;

		if (binary)
			value = receive(r, bytes, len, &ok);
		else
		{
			char	   *input = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));

			memcpy(input, bytes, static_cast<size_t>(len));
			input[len] = '\0';
			VQ_TRY();
			{
				value = OidFunctionCall1(r.in, CStringGetDatum(input));
				ok = true;
			}
			VQ_CATCH();
			{
				SwitchToMemoryContext(fuzz_context);
				FlushErrorState();
			}
			VQ_END_TRY();
		}

		if (ok)
		{
			bool		writable = is_vector ? vector_has_text_form(DatumGetTSVector(value))
				: query_has_text_form(DatumGetTSQuery(value));

			if (writable)
				check_round_trips(r, value, is_vector && !binary);
			else
				(void) OidFunctionCall1(r.out, value);
		}
	}

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
