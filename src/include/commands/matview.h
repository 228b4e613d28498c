/*
 * matview.h
 *	  REFRESH MATERIALIZED VIEW: the receiver that fills the new heap.
 */
#ifndef VQ_COMMANDS_MATVIEW_H
#define VQ_COMMANDS_MATVIEW_H

#include "tcop/dest.h"

/* A receiver of kind DestTransientRel for the transient relation (InvalidOid: given later). */
extern DestReceiver *CreateTransientRelDestReceiver(Oid transientoid);

#endif							/* VQ_COMMANDS_MATVIEW_H */
