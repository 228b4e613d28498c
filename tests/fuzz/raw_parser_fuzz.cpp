/*
 * raw_parser_fuzz.cpp
 *	  libFuzzer target of the SQL scanner and grammar: any input either
 *	  parses or raises an ERROR; nothing may crash, leak outside the memory
 *	  context or run past the parser's stack limit.
 */
#include "vortaq.h"

#include <string>

#include "mb/vq_wchar.h"
#include "parser/parser.h"
#include "utils/guc.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	/* the defaults of the scanner's settings; no report reaches the log */
	standard_conforming_strings = true;
	escape_string_warning = true;
	backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
	SetDatabaseEncoding(VQ_UTF8);
	log_min_messages = PANIC;
	client_min_messages = PANIC;
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* the parser reads C strings: the input ends at its first zero byte */
	std::string text(reinterpret_cast<const char *>(data), size);
	text.resize(strlen(text.c_str()));

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	VQ_TRY();
	{
		raw_parser(text.c_str());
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
