/*
 * domains.h
 *	  Input of domain values and the check of a value against a domain's
 *	  constraints, with the helpers that put a type's and a constraint's
 *	  names into an error report.
 */
#ifndef VQ_UTILS_DOMAINS_H
#define VQ_UTILS_DOMAINS_H

#include "fmgr.h"

#include "nodes/memnodes.h"
#include "nodes/vq_list.h"

struct ExprContext;

/*
 * What one use of a domain's I/O keeps between calls: the base type's
 * input (or receive) routine with its parameters, and the constraint list
 * of the domain and every domain under it as it was at set-up.
 */
struct DomainIOState
{
	bool		set_up;			/* false while not (or not completely) set up */
	Oid			domain_type;	/* the domain set up for */
	Oid			typiofunc;		/* input or receive routine of the base type */
	Oid			typioparam;
	int32		typtypmod;		/* the modifier the domain declares for its base type, -1 none */
	FunctionLookupInfo proc;	/* of typiofunc, in mcxt */
	List	   *constraint_list;	/* DomainConstraintEntry, in mcxt */
	ExprContext *econtext;		/* for CHECK evaluation, made on first need */
	MemoryContext mcxt;			/* holds the state and all it owns */
};

/* Sets the state up for a domain (binary: the receive routine, else the input routine). */
extern void domain_state_setup(DomainIOState *state, Oid domainType, bool binary, MemoryContext mcxt);
/* Checks a value (or null) against the state's constraints in order. */
extern void domain_check_input(Datum value, bool isnull, DomainIOState *state);

/*
 * Checks a value against a domain's constraints.  With extra, the state is
 * kept in *extra for later calls (made when *extra is null, set up again
 * for another domain); mcxt null is the current context.
 */
extern void domain_check(Datum value, bool isnull, Oid domainType, void **extra, MemoryContext mcxt);

/* Error report fields: the type's schema and name; errdomainconstraint adds the constraint's name. */
extern int	errdatatype(Oid datatypeOid);
extern int	errdomainconstraint(Oid datatypeOid, const char *conname);

#endif							/* VQ_UTILS_DOMAINS_H */
