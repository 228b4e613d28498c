/*
 * execProject.h
 *	  Qualifications, projections and target lists.
 */
#ifndef VQ_EXECUTOR_EXECPROJECT_H
#define VQ_EXECUTOR_EXECPROJECT_H

#include "nodes/execnodes.h"

extern bool ExecQual(List *qual, ExprContext *econtext, bool resultForNull);
extern void ExecAssignProjectionInfo(PlanState *planstate, TupleDesc inputDesc);
extern TupleTableSlot *ExecProject(ProjectionInfo *projInfo, SetProgress *progress);

#endif							/* VQ_EXECUTOR_EXECPROJECT_H */
