/*
 * nodeMaterial.h
 *	  The Material node: keeps the rows of its child in a tuple store so
 *	  that they can be read again, backward, or from a marked position,
 *	  which the child itself need not support.
 */
#ifndef VQ_EXECUTOR_NODEMATERIAL_H
#define VQ_EXECUTOR_NODEMATERIAL_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct TupleStoreHandle;

struct MaterialExec : ScanState
{
	int32		store_flags;	/* XFLAG_REWIND, _BACKWARD, _MARK the store serves; 0: rows pass through */
	bool		child_done;		/* the child has returned its last row */
	TupleStoreHandle *store;	/* null until the first fetch */
};

extern MaterialExec *ExecInitMaterial(Material *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecMaterial(MaterialExec *node);
extern void ExecEndMaterial(MaterialExec *node);
extern void ExecReScanMaterial(MaterialExec *node);
extern void ExecMaterialMarkPos(MaterialExec *node);
extern void ExecMaterialRestrPos(MaterialExec *node);

#endif							/* VQ_EXECUTOR_NODEMATERIAL_H */
