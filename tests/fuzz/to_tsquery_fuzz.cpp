/*
 * to_tsquery_fuzz.cpp
 *	  libFuzzer target of query conversion: query text whose operands are
 *	  split by the default parser into lower-cased words, as the simple
 *	  configuration does (punctuation gives nothing, so the operand drops
 *	  out with its operator).  The first byte chooses plain mode (bit 0)
 *	  and whether every word also comes back as a second variant (bit 1,
 *	  giving OR nodes).  Every input must give a query or an ERROR; a query
 *	  must write out as text that reads back as a query with the same text.
 */
#include "vortaq.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
#include "tsearch/ts_pipeline.h"
#include "tsearch/vq_wparser.h"
#include "utils/fmgrprotos.h"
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

static void
add_word(ParsedDocument *doc, const char *text, int len, uint16 variant)
{
	if (doc->count >= doc->capacity)
	{
		doc->capacity *= 2;
		doc->entries = static_cast<ParsedDocWord *>(
			repalloc(doc->entries, sizeof(ParsedDocWord) * static_cast<size_t>(doc->capacity)));
	}

	ParsedDocWord *w = &doc->entries[doc->count++];
	char	   *lex = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));

	for (int i = 0; i < len; i++)
		lex[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
	lex[len] = '\0';
	w->lexeme = lex;
	w->length = static_cast<uint16>(len);
	w->variant = variant;
	w->lexeme_flags = 0;
	w->positions_capacity = 0;
	w->pos.position = static_cast<uint16>(Min(doc->position, VQ_MAX_POSITION));
}

static void
push_words(Datum opaque, QueryParseContext *context, char *word, int length, int16 weight, bool prefix)
{
	const bool	two_variants = DatumGetBool(opaque);
	ParsedDocument doc;

	doc.capacity = 4;
	doc.count = 0;
	doc.position = 0;
	doc.entries = static_cast<ParsedDocWord *>(palloc(sizeof(ParsedDocWord) * 4));

	Datum		prs = DirectFunctionCall2(prsd_start, PointerGetDatum(word), Int32GetDatum(length));
	const char *tok = nullptr;
	int			toklen = 0;
	int			type;

	while ((type = DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, prs, PointerGetDatum(&tok),
													 PointerGetDatum(&toklen)))) != 0)
	{
		if (type == VQ_TOK_BLANK || type == VQ_TOK_TAG || type == VQ_TOK_PROTOCOL || type == VQ_TOK_ENTITY ||
			toklen >= VQ_LEXEME_MAX_LEN)
			continue;
		doc.position++;
		add_word(&doc, tok, toklen, 0);
		if (two_variants)
			add_word(&doc, tok, Min(toklen, 1), 1);
	}
	DirectFunctionCall1(prsd_end, prs);
	push_parsed_operand(context, &doc, weight, prefix);
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	const bool	plain = (data[0] & 1) != 0;
	const bool	two_variants = (data[0] & 2) != 0;
	const char *bytes = reinterpret_cast<const char *>(data + 1);
	const int	len = static_cast<int>(size - 1);

	SetDatabaseEncoding(VQ_SQL_ASCII);
	if (memchr(bytes, '\0', static_cast<size_t>(len)) != nullptr)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *input = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));

	memcpy(input, bytes, static_cast<size_t>(len));
	input[len] = '\0';
	VQ_TRY();
	{
		TSQuery		q = tsquery_with_operands(input, push_words, BoolGetDatum(two_variants), plain);
		char	   *out = DatumGetCString(DirectFunctionCall1(tsqueryout, PointerGetDatum(q)));
		TSQuery		again = DatumGetTSQuery(DirectFunctionCall1(tsqueryin, CStringGetDatum(out)));
		char	   *out2 = DatumGetCString(DirectFunctionCall1(tsqueryout, PointerGetDatum(again)));

		if (strcmp(out, out2) != 0)
			abort();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
