/*
 * similar_escape_fuzz.cpp
 *	  libFuzzer target of the SIMILAR TO pattern conversion.  The first byte
 *	  picks the escape: 0 none given (the backslash), 1 empty, 2 two bytes
 *	  (an error), any other byte itself; the rest is the pattern.  The
 *	  result must be anchored as "^(?:" ... ")$" and fit in three bytes a
 *	  pattern byte plus six; compiling it may fail only with an ERROR.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/regexp.h"
#include "vq_varlena.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	SetDatabaseEncoding(VQ_SQL_ASCII);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	text	   *pattern = cstring_to_text_with_len(reinterpret_cast<const char *>(data + 1),
												   static_cast<int>(size - 1));
	char		escape_byte = static_cast<char>(data[0]);
	bool		escape_null = data[0] == 0;
	text	   *escape = data[0] == 1 ? cstring_to_text("")
		: data[0] == 2 ? cstring_to_text("##") : cstring_to_text_with_len(&escape_byte, 1);

	VQ_TRY();
	{
		FunctionCallFrame frame_data;
		FunctionCallFrame *frame = &frame_data;
		FunctionLookupInfo flinfo;

		fmgr_info(fn_oid::similar_escape, &flinfo);
		InitFunctionCallFrame(frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
		frame->arg[0] = PointerGetDatum(pattern);
		frame->argnull[0] = false;
		frame->arg[1] = PointerGetDatum(escape);
		frame->argnull[1] = escape_null;

		text	   *result = reinterpret_cast<text *>(DatumGetPointer(FunctionCallInvoke(frame)));

		if (data[0] == 2 || frame->isnull)
			abort();

		size_t		len = VARSIZE_ANY_EXHDR(result);
		const char *r = VARDATA_ANY(result);

		if (len > 3 * (size - 1) + 6 || len < 6 || memcmp(r, "^(?:", 4) != 0 ||
			memcmp(r + len - 2, ")$", 2) != 0)
			abort();
		(void) RE_compile_and_cache(result, 3, collation_oid::C);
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
