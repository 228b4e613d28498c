/*
 * defrem.h
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 */
#ifndef VQ_COMMANDS_DEFREM_H
#define VQ_COMMANDS_DEFREM_H

#include "nodes/parsenodes.h"

/* The table option "oids" with the Integer value 1 (WITH OIDS) or 0. */
extern DefElem *defWithOids(bool value);

/*
 * Creates an index on the table from its statement; in bootstrap mode the
 * build is skipped and the index registered for build_indices.  Returns the
 * index's OID.
 */
extern Oid	DefineIndex(Oid relationId, IndexStmt *stmt, Oid indexRelationId, bool is_alter_table,
						bool check_rights, bool skip_build, bool quiet);

/* The option's argument as text (numbers printed, names as text); none is an error. */
extern char *defGetString(DefElem *def);

#endif /* VQ_COMMANDS_DEFREM_H */
