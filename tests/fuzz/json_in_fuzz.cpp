/*
 * json_in_fuzz.cpp
 *	  libFuzzer target of the json reader.  The first byte picks the
 *	  database encoding (UTF8 or LATIN1); the rest is the document.  A
 *	  document that json_in accepts must come back from json_out byte for
 *	  byte, and a parse of it with de-escaping and every callback must
 *	  balance its begin and end calls or raise an ERROR.  A number
 *	  the number check accepts must be accepted as a document.  An ERROR is
 *	  an acceptable answer; a crash, a sanitizer report or a changed text is
 *	  not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/json.h"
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

/* Open containers and member/element calls, which must balance at the end. */
struct Balance
{
	int			open = 0;
	int			members = 0;
};

static void
begin(void *s)
{
	static_cast<Balance *>(s)->open++;
}

static void
end(void *s)
{
	static_cast<Balance *>(s)->open--;
}

static void
member_begin(void *s, char *name, bool)
{
	if (name == nullptr)
		abort();
	static_cast<Balance *>(s)->members++;
}

static void
member_end(void *s, char *, bool)
{
	static_cast<Balance *>(s)->members--;
}

static void
scalar(void *, char *token, JsonTokenKind kind)
{
	if (token == nullptr || kind == JTK_INVALID || kind == JTK_END)
		abort();
}

/* Parses with de-escaping and every callback; an ERROR is allowed. */
static void
parse_de_escaping(text *doc)
{
	Balance		balance;
	JsonParseCallbacks cb = {};

	cb.state = &balance;
	cb.on_object_begin = begin;
	cb.on_object_end = end;
	cb.on_array_begin = begin;
	cb.on_array_end = end;
	cb.on_member_begin = member_begin;
	cb.on_member_end = member_end;
	cb.on_scalar = scalar;

	VQ_TRY();
	{
		JsonLexContext *lex = makeJsonLexContext(doc, true);

		vq_parse_json(lex, &cb);
		if (balance.open != 0 || balance.members != 0 || lex->depth != 0)
			abort();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *input = static_cast<char *>(palloc(size));

	SetDatabaseEncoding((data[0] & 1) ? VQ_LATIN1 : VQ_UTF8);
	memcpy(input, data + 1, size - 1);
	input[size - 1] = '\0';

	bool		accepted = false;

	VQ_TRY();
	{
		Datum		value = OidFunctionCall1(fn_oid::json_in, CStringGetDatum(input));
		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::json_out, value));

		if (strcmp(out, input) != 0)
			abort();
		accepted = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();

	if (accepted)
		parse_de_escaping(cstring_to_text(input));

	int			len = static_cast<int>(strlen(input));

	if (IsValidJsonNumber(input, len) && !accepted)
		abort();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
