/*
 * vq_proc.h
 *	  The function catalog's row, as the function manager reads it.
 *
 * The record is the catalog cache's row decoded (utils/syscache.h,
 * vq_proc_row): array columns are C arrays with their lengths.  The column
 * names are the catalog's.
 */
#ifndef VQ_CATALOG_VQ_PROC_H
#define VQ_CATALOG_VQ_PROC_H

#include "c.h"

/* Argument modes of proargmodes. */
#define PROARGMODE_IN 'i'
#define PROARGMODE_OUT 'o'
#define PROARGMODE_INOUT 'b'
#define PROARGMODE_VARIADIC 'v'
#define PROARGMODE_TABLE 't'

/*
 * The groups of variable columns of a function row that vq_proc_row
 * decodes when asked (the fixed columns, name to return type, and the row
 * version always): a group not asked for reads as null (its counts as 0).
 * A new variable column joins a group, or a new group with the next bit
 * and its decoder in the group table of utils/cache/syscache.cpp.
 */
enum VqProcParts : unsigned
{
	VQ_PROC_FIXED = 0,
	VQ_PROC_ARGTYPES = 0x01,	/* proargtypes */
	VQ_PROC_ARGLIST = 0x02,		/* nallargs, proallargtypes, proargmodes, proargnames */
	VQ_PROC_SOURCE = 0x04,		/* prosrc, probin */
	VQ_PROC_CONFIG = 0x08,		/* nconfig, proconfig */
	VQ_PROC_ALL = 0x0F,
};

/* stand-in [proc-rows] until the function catalog row records */
struct FormData_vq_proc
{
	Oid			oid;
	char		proname[NAMEDATALEN];
	Oid			proowner;
	Oid			prolang;
	bool		prosecdef;
	bool		proisstrict;
	bool		proretset;
	int16		pronargs;
	Oid			prorettype;
	char		provolatile;
	int16		pronargdefaults;
	Oid			protransform;	/* 0 when none */
	const Oid  *proargtypes;	/* pronargs entries */
	int32		nallargs;		/* entries of the three arrays below */
	const Oid  *proallargtypes; /* null when there are only input arguments */
	const char *proargmodes;	/* null when every argument is an input */
	const char *const *proargnames; /* null when no argument has a name */
	const char *prosrc;			/* null shows as "null prosrc" */
	const char *probin;
	int32		nconfig;
	const char *const *proconfig;	/* "name=value" settings, null when none */
	/* the row version: inserting transaction and physical locator */
	TransactionId xmin;
	BlockNumber tid_block;
	OffsetNumber tid_offset;
};
typedef FormData_vq_proc *Form_vq_proc;

#endif							/* VQ_CATALOG_VQ_PROC_H */
