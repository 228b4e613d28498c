/*
 * parse_utilcmd.h
 *	  The transformations of CREATE TABLE, ALTER TABLE and CREATE INDEX into
 *	  the statements that carry them out.
 */
#ifndef VQ_PARSER_PARSE_UTILCMD_H
#define VQ_PARSER_PARSE_UTILCMD_H

#include "nodes/parsenodes.h"

/* The table definition first, then the indexes, sequences and constraints it implies. */
extern List *transformCreateStmt(CreateStmt *stmt, const char *queryString);
/* The ALTER TABLE statement with its subcommands completed, and the statements it implies. */
extern List *transformAlterTableStmt(AlterTableStmt *stmt, const char *queryString);
/* The index statement with its expressions and predicate analysed. */
extern IndexStmt *transformIndexStmt(IndexStmt *stmt, const char *queryString);

#endif /* VQ_PARSER_PARSE_UTILCMD_H */
