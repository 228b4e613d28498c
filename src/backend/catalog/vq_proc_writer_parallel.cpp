/*
 * vq_proc_writer_parallel.cpp
 *	  Weak bodies of routines written at the same time elsewhere, so that
 *	  the function writer links before they land.
 */
#include "vortaq.h"

#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

/* weak: written in parallel (function display for messages and descriptions), deleted at merge */
__attribute__((weak)) char *
format_procedure(Oid procedure_oid)
{
	Oid		   *argtypes;
	int			nargs;
	StringInfoData buf;

	(void) get_func_signature(procedure_oid, &argtypes, &nargs);
	initStringInfo(&buf);
	appendStringInfo(&buf, "%s(", get_func_name(procedure_oid));
	for (int i = 0; i < nargs; i++)
		appendStringInfo(&buf, "%s%s", i > 0 ? "," : "", format_type_be(argtypes[i]));
	appendStringInfoChar(&buf, ')');
	return buf.data;
}
