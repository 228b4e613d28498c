/*
 * xml_in_fuzz.cpp
 *	  libFuzzer target of xml input in one parse mode (FUZZ_XMLOPTION: 0
 *	  document, 1 content).  The input is the text.  xml_in must answer
 *	  with the text unchanged or an ERROR; the well-formedness test of the
 *	  same mode must agree with it and raise nothing; an accepted value
 *	  must be written by xml_out; and after every call the library's error
 *	  handlers and entity loader must be those of before.  A crash, a
 *	  sanitizer report, a disagreement or a handler left installed is a
 *	  finding.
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
#include "utils/memutils.h"
#include "utils/xml_scope.h"
#include "vq_varlena.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	SetDatabaseEncoding(VQ_UTF8);
	xmloption = FUZZ_XMLOPTION;
	return 0;
}

static bool
handlers_unchanged(xmlStructuredErrorFunc handler, void *context, xmlExternalEntityLoader loader)
{
	return xmlStructuredError == handler && xmlStructuredErrorContext == context &&
		xmlGetExternalEntityLoader() == loader;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *input = static_cast<char *>(palloc(size + 1));

	memcpy(input, data, size);
	input[size] = '\0';
	/* text holds no NUL and only valid characters of the database encoding */
	if (strlen(input) != size || !vq_verify_mbstr(VQ_UTF8, input, static_cast<int>(size), true))
	{
		SwitchToMemoryContext(saved);
		MemoryContextReset(fuzz_context);
		return 0;
	}

	xmlStructuredErrorFunc handler = xmlStructuredError;
	void	   *context = xmlStructuredErrorContext;
	xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
	bool		accepted = false;

	VQ_TRY();
	{
		Datum		value = OidFunctionCall1(fn_oid::xml_in, CStringGetDatum(input));
		text	   *t = reinterpret_cast<text *>(DatumGetPointer(value));

		if (VARSIZE_ANY_EXHDR(t) != size || memcmp(VARDATA_ANY(t), input, size) != 0)
			abort();
		(void) OidFunctionCall1(fn_oid::xml_out, value);
		accepted = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();

	if (!handlers_unchanged(handler, context, loader))
		abort();

	Oid			check = FUZZ_XMLOPTION == XML_OPTION_DOCUMENT ? fn_oid::xml_is_well_formed_document
		: fn_oid::xml_is_well_formed_content;
	bool		well_formed = DatumGetBool(OidFunctionCall1(check,
															PointerGetDatum(cstring_to_text(input))));

	if (well_formed != accepted || !handlers_unchanged(handler, context, loader))
		abort();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
