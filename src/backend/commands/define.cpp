/*
 * define.cpp
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "utils/palloc.h"

DefElem *
defWithOids(bool value)
{
	return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}

/* stand-in [def-get-string] until the schema commands */
char *
defGetString(DefElem *def)
{
	if (def->arg == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("%s requires a parameter", def->defname)));
	switch (nodeTag(def->arg))
	{
		case T_Integer:
		{
			char		buf[16];

			vq_snprintf(buf, sizeof(buf), "%d", intVal(def->arg));
			return pstrdup(buf);
		}
		case T_Float:
		case T_String:
			return strVal(def->arg);
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(def->arg)));
	}
	return nullptr;
}
