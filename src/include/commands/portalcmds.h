/*
 * portalcmds.h
 *	  The cursor commands' side of portals: clean-up of a portal's executor
 *	  state and persistence of a holdable cursor's rows.
 */
#ifndef VQ_COMMANDS_PORTALCMDS_H
#define VQ_COMMANDS_PORTALCMDS_H

#include "utils/portal.h"

/* The default clean-up hook of a portal: ends its executor run, if any. */
extern void PortalCleanup(Portal portal);

/* Runs a holdable cursor's query to the end into its hold store, keeping its position. */
extern void PersistHoldablePortal(Portal portal);

#endif /* VQ_COMMANDS_PORTALCMDS_H */
