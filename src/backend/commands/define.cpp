/*
 * define.cpp
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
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

bool
defGetBoolean(DefElem *def)
{
	/* an option written without a value is true */
	if (def->arg == nullptr)
		return true;
	if (IsA(def->arg, Integer))
	{
		switch (intVal(def->arg))
		{
			case 0:
				return false;
			case 1:
				return true;
			default:
				break;
		}
	}
	else
	{
		const char *sval = defGetString(def);

		if (vq_strcasecmp(sval, "true") == 0 || vq_strcasecmp(sval, "on") == 0)
			return true;
		if (vq_strcasecmp(sval, "false") == 0 || vq_strcasecmp(sval, "off") == 0)
			return false;
	}
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
					errmsg("%s requires a Boolean value", def->defname)));
	return false;
}
