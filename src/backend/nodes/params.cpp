/*
 * params.cpp
 *	  Deep copy of parameter lists.
 *
 * The copy is one block (header and entries) in the current memory context
 * that owns every by-reference value it holds, so it needs no hook: entries
 * still missing are fetched from the source's hook first, and the hooks are
 * not carried over.
 */
#include "vortaq.h"

#include <string.h>

#include "nodes/params.h"
#include "utils/datum.h"
#include "utils/lsyscache_types.h"

ParamList *
copyParamList(ParamList *from)
{
	if (from == nullptr || from->param_count <= 0)
		return nullptr;

	Size		size = offsetof(ParamList, params) +
		(Size) from->param_count * sizeof(ParamListEntry);
	ParamList  *retval = (ParamList *) palloc(size);

	retval->fetch_hook = nullptr;
	retval->fetch_arg = nullptr;
	retval->parser_setup_hook = nullptr;
	retval->parser_setup_arg = nullptr;
	retval->param_count = from->param_count;

	for (int i = 0; i < from->param_count; i++)
	{
		ParamListEntry *oprm = &from->params[i];
		ParamListEntry *nprm = &retval->params[i];

		/* give the hook a chance to supply a missing value */
		if (!OidIsValid(oprm->type) && from->fetch_hook != nullptr)
			from->fetch_hook(from, i + 1);

		*nprm = *oprm;

		if (nprm->is_null || !OidIsValid(nprm->type))
			continue;

		int16		typLen;
		bool		typByVal;

		get_typlenbyval(nprm->type, &typLen, &typByVal);
		nprm->value = datumCopy(nprm->value, typByVal, typLen);
	}
	return retval;
}
