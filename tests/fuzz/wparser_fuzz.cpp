/*
 * wparser_fuzz.cpp
 *	  libFuzzer target of the default text-search parser.  The first byte
 *	  picks the database encoding (bit 0: UTF8, checked as a server checks
 *	  client text, or SQL_ASCII); the rest is the document, in a buffer of
 *	  exactly its length.  Every token must lie inside the document and be
 *	  at least one byte long, every byte must belong to some token, and the
 *	  parse must end after a bounded number of tokens (each byte is returned
 *	  at most as part of a whole and again as a part).
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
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

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	const int	encoding = (data[0] & 1) ? VQ_UTF8 : VQ_SQL_ASCII;
	const size_t len = size - 1;

	SetDatabaseEncoding(encoding);
	if (encoding == VQ_UTF8 &&
		!vq_verify_mbstr(encoding, reinterpret_cast<const char *>(data + 1), static_cast<int>(len), true))
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *doc = static_cast<char *>(malloc(len > 0 ? len : 1));

	memcpy(doc, data + 1, len);

	std::vector<bool> covered(len, false);
	Datum		prs = DirectFunctionCall2(prsd_start, PointerGetDatum(doc), Int32GetDatum(static_cast<int32>(len)));
	const char *tok = nullptr;
	int			toklen = 0;
	size_t		tokens = 0;

	while (DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, prs, PointerGetDatum(&tok), PointerGetDatum(&toklen))) != 0)
	{
		if (tok < doc || toklen <= 0 || tok + toklen > doc + len)
			abort();
		for (int i = 0; i < toklen; i++)
			covered[static_cast<size_t>(tok - doc) + static_cast<size_t>(i)] = true;
		if (++tokens > 2 * len + 2)
			abort();
	}
	DirectFunctionCall1(prsd_end, prs);
	for (bool c : covered)
		if (!c)
			abort();

	free(doc);
	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
