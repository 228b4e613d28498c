/*
 * xpath_fuzz.cpp
 *	  libFuzzer target of xpath.  The input is an expression, a newline and
 *	  a document.  xpath must answer with an xml array or an ERROR, and
 *	  xpath_exists must agree on whether the result has items; after every
 *	  call the library's error handlers and entity loader must be those of
 *	  before.  A crash, a sanitizer report, a disagreement or a handler
 *	  left installed is a finding.
 */
#include "vortaq.h"

#include "fuzz_session.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/xml_scope.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_context = vq_fuzz_become_catalog_session();
	SetDatabaseEncoding(VQ_UTF8);
	return 0;
}

/* The item count of xpath's result, or -1 for an ERROR. */
static int
run(Oid fn, text *expr, text *doc, ArrayHeader *ns)
{
	int			items = -1;

	VQ_TRY();
	{
		Datum		r = OidFunctionCall3(fn, PointerGetDatum(expr), PointerGetDatum(doc),
										 PointerGetDatum(ns));

		if (fn == fn_oid::xpath_exists)
			items = DatumGetBool(r) ? 1 : 0;
		else
		{
			ArrayHeader *a = reinterpret_cast<ArrayHeader *>(DatumGetPointer(r));

			items = a->dim_count == 0 ? 0 : ARR_DIMS(a)[0];
		}
	}
	VQ_CATCH();
	{
		vq_fuzz_recover(fuzz_context);
	}
	VQ_END_TRY();
	return items;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *input = static_cast<char *>(palloc(size + 1));

	memcpy(input, data, size);
	input[size] = '\0';
	char	   *newline = strchr(input, '\n');

	if (strlen(input) != size || newline == nullptr ||
		!vq_verify_mbstr(VQ_UTF8, input, static_cast<int>(size), true))
	{
		SwitchToMemoryContext(saved);
		MemoryContextReset(fuzz_context);
		return 0;
	}
	*newline = '\0';

	xmlStructuredErrorFunc handler = xmlStructuredError;
	void	   *context = xmlStructuredErrorContext;
	xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
	text	   *expr = cstring_to_text(input);
	text	   *doc = cstring_to_text(newline + 1);
	ArrayHeader *ns = construct_empty_array(type_oid::text);
	int			items = run(fn_oid::xpath, expr, doc, ns);
	int			exists = run(fn_oid::xpath_exists, expr, doc, ns);

	if (xmlStructuredError != handler || xmlStructuredErrorContext != context ||
		xmlGetExternalEntityLoader() != loader)
		abort();
	if ((items < 0) != (exists < 0) || (items >= 0 && (items > 0) != (exists > 0)))
		abort();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
