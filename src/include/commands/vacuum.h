/*
 * vacuum.h
 *	  What vacuum offers the access methods it drives.
 */
#ifndef VQ_COMMANDS_VACUUM_H
#define VQ_COMMANDS_VACUUM_H

/* Interrupt check (and cost delay) between the pages of a vacuum pass; called with no buffer lock held. */
extern void vacuum_delay_point(void);

#endif							/* VQ_COMMANDS_VACUUM_H */
