/*
 * execnodes.h
 *	  Run-time records shared by index maintenance and the executor.
 *
 * IndexInfo describes one index as its maintenance needs it: which table
 * columns (or expressions) make its keys, its partial-index predicate,
 * uniqueness and exclusion data.  Building an index, inserting into it
 * from the executor or from catalog upkeep, statistics and CLUSTER all
 * work from this record, built by BuildIndexInfo or by the index-definition
 * command.
 */
#ifndef VQ_NODES_EXECNODES_H
#define VQ_NODES_EXECNODES_H

#include "nodes/nodes.h"
#include "nodes/vq_list.h"

struct RelationData;
struct TriggerDesc;

struct IndexInfo
{
	NodeTag		type;			/* T_IndexInfo */
	int32		numKeys;		/* index columns, 1..INDEX_MAX_KEYS */
	/* table column of each index column: 0 an expression, negative a system column */
	int16		keyAttrs[INDEX_MAX_KEYS];
	List	   *expressions;	/* expression trees of the expression columns, in order */
	List	   *expressionStates;	/* their prepared states, made on first use */
	List	   *predicate;		/* implicit-AND list of the partial-index predicate */
	List	   *predicateState; /* its prepared state */
	Oid		   *exclusionOps;	/* per key column for an exclusion constraint, else null */
	Oid		   *exclusionProcs;
	uint16	   *exclusionStrats;
	bool		unique;
	bool		readyForInserts;	/* indisready */
	bool		concurrent;		/* built concurrently */
	bool		brokenHotChain; /* the build left out a HOT-updated row version */
};

/*
 * The executor's record of a relation rows are written to: the relation,
 * its range-table position and its open indexes with their descriptions
 * (filled by ExecOpenIndices).  Catalog writers use it for catalog index
 * upkeep (catalog/indexing.h).
 */
struct ResultRelInfo
{
	NodeTag		type;			/* T_ResultRelInfo */
	uint32		rangeTableIndex;	/* 1-based position in the range table, 0 none */
	RelationData *relationDesc;
	int32		numIndices;
	RelationData **indexDescs;	/* numIndices open indexes */
	IndexInfo **indexInfos;		/* their descriptions */
	TriggerDesc *triggerDesc;	/* null: no triggers */
};

#endif							/* VQ_NODES_EXECNODES_H */
