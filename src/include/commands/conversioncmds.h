/*
 * conversioncmds.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_CONVERSIONCMDS_H
#define VQ_COMMANDS_CONVERSIONCMDS_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern Oid	CreateConversionCommand(CreateConversionDefStmt *stmt);

#endif /* VQ_COMMANDS_CONVERSIONCMDS_H */
