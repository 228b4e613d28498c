/*
 * reinit.h
 *	  Reset of unlogged relations after a crash: their forks other than the
 *	  initialisation fork are removed when recovery starts, and the
 *	  initialisation fork is copied over the main fork when it ends.
 */
#ifndef VQ_STORAGE_REINIT_H
#define VQ_STORAGE_REINIT_H

#include "c.h"

#define UNLOGGED_RELATION_CLEANUP 0x0001
#define UNLOGGED_RELATION_INIT 0x0002

extern void ResetUnloggedRelations(int op);

#endif /* VQ_STORAGE_REINIT_H */
