/*
 * vq_builtin_rows.h
 *	  The built-in SQL-level catalog rows over the built-in functions: each
 *	  function's SQL name, the operators, the casts and the aggregates.
 *
 * The tables are generated from src/include/catalog/data (vq_proc.dat,
 * vq_operator.dat, vq_cast.dat, vq_aggregate.dat), which the generator
 * checks against each other; they are the initial rows of the catalogs.
 */
#ifndef VQ_CATALOG_VQ_BUILTIN_ROWS_H
#define VQ_CATALOG_VQ_BUILTIN_ROWS_H

#include "c.h"

struct BuiltinProcName
{
	Oid			oid;			/* function identifier */
	const char *proname;		/* SQL name */
};

struct BuiltinOperatorRow
{
	const char *oprname;
	char		oprkind;		/* 'b' binary, 'l' prefix */
	Oid			oprleft;		/* 0 for a prefix operator */
	Oid			oprright;
	Oid			oprresult;
	Oid			oprcode;		/* the implementing function */
	const char *commutator;		/* name, operand types swapped; or null */
	const char *negator;		/* name, same operand types; or null */
};

struct BuiltinCastRow
{
	Oid			castsource;
	Oid			casttarget;
	Oid			castfunc;		/* 0: binary-coercible, no function */
	char		castcontext;	/* 'i' implicit, 'a' assignment, 'e' explicit */
};

struct BuiltinAggregateRow
{
	Oid			aggfnoid;
	Oid			aggtransfn;
	Oid			aggfinalfn;		/* 0 for none */
	const char *sortop;			/* operator name, or null */
	Oid			aggtranstype;
	const char *initval;		/* text of the initial state, or null */
};

extern const BuiltinProcName vq_builtin_proc_names[];
extern const int vq_builtin_nproc_names;
extern const BuiltinOperatorRow vq_builtin_operators[];
extern const int vq_builtin_noperators;
extern const BuiltinCastRow vq_builtin_casts[];
extern const int vq_builtin_ncasts;
extern const BuiltinAggregateRow vq_builtin_aggregates[];
extern const int vq_builtin_naggregates;

/* The SQL name of a built-in function, or null. */
extern const char *builtin_proc_name(Oid funcoid);
/* The operator with this name and operand types (left 0 for prefix), or null. */
extern const BuiltinOperatorRow *builtin_operator(const char *name, Oid left, Oid right);
/* The cast from source to target, or null. */
extern const BuiltinCastRow *builtin_cast(Oid source, Oid target);
/* The aggregate row of an aggregate function, or null. */
extern const BuiltinAggregateRow *builtin_aggregate(Oid aggfnoid);

#endif							/* VQ_CATALOG_VQ_BUILTIN_ROWS_H */
