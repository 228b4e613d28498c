/*
 * vacuum.h
 *	  What vacuum offers the access methods it drives.
 */
#ifndef VQ_COMMANDS_VACUUM_H
#define VQ_COMMANDS_VACUUM_H

#include "nodes/parsenodes.h"

struct BufferRing;

/* Interrupt check (and cost delay) between the pages of a vacuum pass; called with no buffer lock held. */
extern void vacuum_delay_point(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void vacuum(VacuumAnalyzeStmt *stmt, Oid relid, bool do_toast, BufferRing *bstrategy,
				   bool for_wraparound, bool isTopLevel);

#endif							/* VQ_COMMANDS_VACUUM_H */
