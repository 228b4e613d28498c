/*
 * ri_triggers.cpp
 *	  Foreign-key trigger kinds as the trigger code asks for them.
 *
 * The foreign-key trigger functions themselves are not part of the server
 * yet, so no trigger calls one: every function is answered as no
 * foreign-key function, and an UPDATE is always taken to need the check.
 */
#include "vortaq.h"

#include "commands/trigger.h"

/* stand-in [ri-trigger-kinds] until referential integrity */
int
RI_FKey_trigger_type(Oid tgfoid)
{
	(void) tgfoid;
	return RI_TRIGGER_NONE;
}

/* stand-in [ri-trigger-kinds] until referential integrity */
bool
RI_FKey_pk_upd_check_required(TriggerEntry *trigger, RelationData *pk_rel, HeapTuple old_row, HeapTuple new_row)
{
	(void) trigger;
	(void) pk_rel;
	(void) old_row;
	(void) new_row;
	return true;
}

/* stand-in [ri-trigger-kinds] until referential integrity */
bool
RI_FKey_fk_upd_check_required(TriggerEntry *trigger, RelationData *fk_rel, HeapTuple old_row, HeapTuple new_row)
{
	(void) trigger;
	(void) fk_rel;
	(void) old_row;
	(void) new_row;
	return true;
}
