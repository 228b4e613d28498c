/*
 * plancaps.h
 *	  What the executor can do with a plan kind, for the planner
 *	  (execAmi.cpp): keep a position and return to it, materialise its
 *	  whole output anyway, run a whole plan tree backward (scrollable
 *	  cursors).
 */
#ifndef VQ_EXECUTOR_PLANCAPS_H
#define VQ_EXECUTOR_PLANCAPS_H

#include "nodes/nodes.h"

struct Plan;

extern bool ExecSupportsMarkRestore(NodeTag plantype);
extern bool ExecMaterializesOutput(NodeTag plantype);
extern bool ExecSupportsBackwardScan(Plan *node);
/* The index's access method can scan backward. */
extern bool IndexSupportsBackwardScan(Oid indexid);

#endif							/* VQ_EXECUTOR_PLANCAPS_H */
