/*
 * execMain.h
 *	  Executor control.
 */
#ifndef VQ_EXECUTOR_EXECMAIN_H
#define VQ_EXECUTOR_EXECMAIN_H

#include "executor/executor.h"
#include "nodes/execnodes.h"

extern bool ExecContextForcesOids(PlanState *planstate, bool *hasoids);

#endif							/* VQ_EXECUTOR_EXECMAIN_H */
