/*
 * version.cpp
 *	  version(): the server's version text, one constant fixed at build
 *	  time: the product, its release, the compiler that built it (the first
 *	  line of the compiler's own version text, taken when the build was
 *	  configured) and the pointer width of the build.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "vq_compiler.h"

Datum
vqsql_version(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	static_assert(sizeof(void *) == 8, "the version text names a 64-bit build");
	VQ_RETURN_TEXT_P(cstring_to_text(VQ_PACKAGE_NAME " " VQ_VERSION ", compiled by " VQ_CC_VERSION ", 64-bit"));
}
