/*
 * spgist.h
 *	  The SP-GiST index method's interface to operator classes: the
 *	  support-function numbers and the input and output records of the
 *	  five support functions, and the entry points of the method.
 */
#ifndef VQ_ACCESS_SPGIST_H
#define VQ_ACCESS_SPGIST_H

#include "access/skey.h"
#include "fmgr.h"

/* Support-function numbers. */
constexpr uint16 SPGIST_CONFIG_PROC = 1;
constexpr uint16 SPGIST_CHOOSE_PROC = 2;
constexpr uint16 SPGIST_PICKSPLIT_PROC = 3;
constexpr uint16 SPGIST_INNER_CONSISTENT_PROC = 4;
constexpr uint16 SPGIST_LEAF_CONSISTENT_PROC = 5;
constexpr uint16 SPGISTNProc = 5;

/* Input of config: the column's type. */
struct SpgConfigInput
{
	Oid			columnTypeId;
};

struct SpgConfigResult
{
	Oid			prefixTypeId;
	Oid			labelTypeId;
	bool		returnsValues;	/* leaf values and reconstructed values rebuild the column value */
	bool		acceptsLongValues;	/* values are shortened on each descent */
};

struct SpgChooseInput
{
	Datum		value;			/* the value being indexed */
	Datum		restValue;		/* what is still to be stored at leaf level */
	int			level;
	bool		allTheSame;
	bool		hasPrefix;
	Datum		prefix;
	int			nodeCount;
	Datum	   *labels;			/* null when the nodes are unlabelled */
};

enum SpgChooseKind
{
	SpgMatchNode = 1,
	SpgAddNode = 2,
	SpgSplitTuple = 3
};

struct SpgChooseResult
{
	SpgChooseKind kind;
	union
	{
		struct
		{
			int			node;
			int			levelIncrement;
			Datum		restValue;
		}			matchNode;
		struct
		{
			Datum		label;
			int			position;
		}			addNode;
		struct
		{
			bool		upperHasPrefix;
			Datum		upperPrefix;
			Datum		upperNodeLabel;
			bool		lowerHasPrefix;
			Datum		lowerPrefix;
		}			splitTuple;
	}			result;
};

struct SpgPickSplitInput
{
	int			tupleCount;
	Datum	   *values;
	int			level;
};

struct SpgPickSplitResult
{
	bool		hasPrefix;
	Datum		prefix;
	int			nodeCount;
	Datum	   *labels;			/* null: unlabelled nodes */
	int		   *nodeOfTuple;
	Datum	   *leafValues;
};

struct SpgInnerConsistentInput
{
	ScanKey		keys;
	int			keyCount;
	Datum		reconstructed;	/* handed down by the parent level, 0 at the root */
	int			level;
	bool		wantValues;
	bool		allTheSame;
	bool		hasPrefix;
	Datum		prefix;
	int			nodeCount;
	Datum	   *labels;
};

struct SpgInnerConsistentResult
{
	int			nodeCount;		/* how many nodes to visit */
	int		   *nodes;
	int		   *levelIncrements;	/* null: 0 for all */
	Datum	   *reconstructedValues;	/* null: none */
};

struct SpgLeafConsistentInput
{
	ScanKey		keys;
	int			keyCount;
	Datum		reconstructed;
	int			level;
	bool		wantValues;
	Datum		leafValue;
};

struct SpgLeafConsistentResult
{
	Datum		value;			/* the indexed value rebuilt */
	bool		recheck;
};

#endif							/* VQ_ACCESS_SPGIST_H */
