/*
 * createas.h
 *	  CREATE TABLE AS and SELECT INTO: the receiver that fills the new table.
 */
#ifndef VQ_COMMANDS_CREATEAS_H
#define VQ_COMMANDS_CREATEAS_H

#include "tcop/dest.h"

struct IntoClause;

/* A receiver of kind DestIntoRel for the statement's INTO clause (none: given later). */
extern DestReceiver *CreateIntoRelDestReceiver(IntoClause *intoClause);

#endif							/* VQ_COMMANDS_CREATEAS_H */
