/*
 * version.cpp
 *	  version(): the server's version text, one constant fixed at build
 *	  time: the product, its release, the compiler that built it and the
 *	  pointer width of the build.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

#if defined(__clang__)
#define VQ_COMPILER_TEXT "clang " __clang_version__
#elif defined(__GNUC__)
#define VQ_COMPILER_TEXT "gcc " __VERSION__
#else
#define VQ_COMPILER_TEXT "an unknown compiler"
#endif

Datum
vqsql_version(VQ_FUNCTION_ARGS)
{
	static_assert(sizeof(void *) == 8, "the version text names a 64-bit build");
	VQ_RETURN_TEXT_P(cstring_to_text(VQ_PACKAGE_NAME " " VQ_VERSION ", compiled by " VQ_COMPILER_TEXT
										", 64-bit"));
}
