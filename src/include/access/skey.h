/*
 * skey.h
 *	  Scan keys: one search condition of a heap, index or catalog scan, a
 *	  column compared through an operator's support function against a
 *	  constant.
 */
#ifndef VQ_ACCESS_SKEY_H
#define VQ_ACCESS_SKEY_H

#include "fmgr.h"

typedef int16 AttrNumber;
typedef uint16 StrategyNumber;
typedef Oid RegProcedure;

constexpr StrategyNumber InvalidStrategy = 0;

/* The argument is null (the hash index method refuses such keys). */
constexpr int SK_ISNULL = 0x0001;

/* Further flag bits: row comparisons, array arguments and null tests. */
constexpr int VQ_SK_ROW_HEADER = 0x0004;	/* the argument points to an array of member keys */
constexpr int VQ_SK_ROW_MEMBER = 0x0008;
constexpr int VQ_SK_ROW_END = 0x0010;	/* last member of a row comparison */
constexpr int VQ_SK_SEARCH_ARRAY = 0x0020;	/* true when it holds for any element of the array argument */
constexpr int VQ_SK_SEARCH_NULL = 0x0040;	/* IS NULL (with SK_ISNULL) */
constexpr int VQ_SK_SEARCH_NOT_NULL = 0x0080;	/* IS NOT NULL (with SK_ISNULL) */
constexpr int VQ_SK_ORDER_BY = 0x0100;	/* an ordering operator (ORDER BY), not a condition */

struct ScanKeyData
{
	int			sk_flags;
	AttrNumber	sk_attno;		/* 1-based column */
	StrategyNumber sk_strategy;	/* the operator's strategy, 0 for a plain function key */
	Oid			sk_subtype;		/* type of the right-hand operand, 0 for the class default */
	Oid			sk_collation;
	FunctionLookupInfo sk_func;
	Datum		sk_argument;
};
typedef ScanKeyData *ScanKey;

/* A key with the database's default collation. */
extern void ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy,
						RegProcedure procedure, Datum argument);
extern void ScanKeyEntryInitialize(ScanKey entry, int flags, AttrNumber attributeNumber,
								   StrategyNumber strategy, Oid subtype, Oid collation,
								   RegProcedure procedure, Datum argument);
extern void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, AttrNumber attributeNumber,
										   StrategyNumber strategy, Oid subtype, Oid collation,
										   FunctionLookupInfo *finfo, Datum argument);

#endif							/* VQ_ACCESS_SKEY_H */
