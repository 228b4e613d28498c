/*
 * ts_template.cpp
 *	  vq_test_dict_init(internal): the init method of a test text-search
 *	  template that accepts every option and reports each one as a NOTICE
 *	  "vq_test_dict_init: NAME = VALUE", in order, so that a script sees
 *	  the option list CREATE and ALTER TEXT SEARCH DICTIONARY hand to the
 *	  template (the stored options read back, with the changes applied).
 *	  It builds no dictionary: a template with this init is for checking
 *	  options only, never for lexizing.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "utils/elog.h"

VQ_FUNCTION_INFO_V1(vq_test_dict_init)
{
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(0));
	ListElement *cell;

	if (options == NIL)
		ereport(NOTICE, (errmsg("vq_test_dict_init: no options")));
	foreach(cell, options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		ereport(NOTICE, (errmsg("vq_test_dict_init: %s = %s", defel->defname, defGetString(defel))));
	}
	VQ_RETURN_POINTER(nullptr);
}
