/*
 * fmgrtab.h
 *	  The built-in function table: every function compiled into the server,
 *	  reachable by its identifier without any catalog access.
 *
 * The table is generated at build time from the catalog data file
 * catalog/data/vq_proc.dat, so it describes exactly the functions of the
 * function catalog's initial rows.  Rows are in strictly ascending order of
 * identifier and end with an all-zero row that fmgr_nbuiltins leaves out.
 */
#ifndef VQ_UTILS_FMGRTAB_H
#define VQ_UTILS_FMGRTAB_H

#include "fmgr.h"

struct BuiltinFunctionRow
{
	Oid			foid;			/* identifier in the function catalog */
	const char *funcName;		/* entry-point name, the catalog row's prosrc */
	int16		nargs;			/* pronargs */
	bool		strict;			/* proisstrict */
	bool		retset;			/* proretset */
	VqFunction	func;			/* the routine */
};

extern const BuiltinFunctionRow fmgr_builtins[];
extern const int32 fmgr_nbuiltins;	/* rows, without the closing zero row */

/* The row with this identifier (bisection), or null. */
extern const BuiltinFunctionRow *fmgr_isbuiltin(Oid id);
/* The lowest-identifier row with this entry-point name, or null. */
extern const BuiltinFunctionRow *fmgr_lookupByName(const char *name);

#endif							/* VQ_UTILS_FMGRTAB_H */
