/*
 * define.cpp
 *	  Option builders shared by the schema-definition commands and the
 *	  grammar.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/palloc.h"

DefElem *
defWithOids(bool value)
{
	return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}
