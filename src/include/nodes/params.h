/*
 * params.h
 *	  Parameter lists: externally supplied parameter values (from the
 *	  extended query protocol, cursors and the in-process query interface)
 *	  carried into planning and execution.
 *
 * A list is one header followed by param_count entries, parameter n in entry
 * n - 1.  An entry whose type is still 0 has not been supplied; the list's
 * fetch hook, when there is one, fills it in on demand.
 */
#ifndef VQ_PARAMS_H
#define VQ_PARAMS_H

#include "c.h"

struct ParamList;
struct ParseState;

/* Fills in entry paramid - 1 of the list. */
typedef void (*ParamFetchHook) (ParamList *params, int paramid);

/* Lets the list's owner prepare the parser for its parameters. */
typedef void (*ParserSetupHook) (ParseState *pstate, void *arg);

/* Bit of ParamListEntry.flags: the value is fixed for the plan's lifetime. */
#define PARAM_FLAG_CONST 0x0001

struct ParamListEntry
{
	Datum		value;
	bool		is_null;
	uint16		flags;
	Oid			type;			/* 0: not supplied yet */
};

struct ParamList
{
	ParamFetchHook fetch_hook;
	void	   *fetch_arg;
	ParserSetupHook parser_setup_hook;	/* never carried by a copy */
	void	   *parser_setup_arg;
	int32		param_count;
	ParamListEntry params[];	/* really param_count of them */
};

/* A self-contained deep copy (owning its by-reference values), or null. */
extern ParamList *copyParamList(ParamList *from);

#endif /* VQ_PARAMS_H */
