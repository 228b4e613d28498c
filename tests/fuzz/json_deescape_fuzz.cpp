/*
 * json_deescape_fuzz.cpp
 *	  libFuzzer target of the de-escaping of JSON strings.  The first byte
 *	  picks the database encoding (UTF8 or LATIN1); the rest is the body of
 *	  one string literal.  A body that de-escapes must also pass validation,
 *	  and its de-escaped value, escaped again by escape_json and de-escaped
 *	  once more, must come back byte for byte.  An ERROR is an acceptable
 *	  answer; a crash, a sanitizer report or a changed value is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "port/vq_terminate.h"
#include "utils/builtins.h"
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

static void
keep_scalar(void *state, char *token, JsonTokenKind kind)
{
	if (kind != JTK_STRING || token == nullptr)
		abort();
	*static_cast<std::string *>(state) = token;
}

/* The de-escaped value of the one string in doc; false on an ERROR. */
static bool
de_escape(const std::string &doc, bool validate_only, std::string *value)
{
	bool		ok = false;

	VQ_TRY();
	{
		JsonParseCallbacks cb = {};
		JsonLexContext *lex = makeJsonLexContext(cstring_to_text_with_len(doc.data(), static_cast<int>(doc.size())),
												 !validate_only);

		cb.state = value;
		if (!validate_only)
			cb.on_scalar = keep_scalar;
		vq_parse_json(lex, &cb);
		ok = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();
	return ok;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);

	SetDatabaseEncoding((data[0] & 1) ? VQ_LATIN1 : VQ_UTF8);

	std::string doc = "\"" + std::string(reinterpret_cast<const char *>(data + 1), size - 1) + "\"";
	std::string value;
	std::string ignored;

	if (de_escape(doc, false, &value))
	{
		if (!de_escape(doc, true, &ignored))
			abort();
		if (value.find('\0') != std::string::npos)
			abort();

		StringInfoData again;

		initStringInfo(&again);
		escape_json(&again, value.c_str());

		std::string back;

		if (!de_escape(std::string(again.data, static_cast<size_t>(again.content_length)), false, &back) ||
			back != value)
			abort();
	}

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
