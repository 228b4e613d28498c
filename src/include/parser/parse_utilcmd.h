/*
 * parse_utilcmd.h
 *	  The transformations of CREATE TABLE, ALTER TABLE, CREATE INDEX and
 *	  CREATE SCHEMA into the statements that carry them out.  The input
 *	  statement is copied, never changed.
 */
#ifndef VQ_PARSER_PARSE_UTILCMD_H
#define VQ_PARSER_PARSE_UTILCMD_H

#include "nodes/parsenodes.h"

/*
 * The statements to run in order: sequences of serial columns, the reduced
 * table definition (columns and CHECK constraints), its indexes, one ALTER
 * TABLE for its foreign keys, then ALTER SEQUENCE ... OWNED BY, comments
 * and column options; NIL when IF NOT EXISTS finds the table.
 */
extern List *transformCreateStmt(CreateStmt *stmt, const char *queryString);
/* The ALTER TABLE statement with its subcommands completed, behind its sequences, before what follows it. */
extern List *transformAlterTableStmt(Oid relid, AlterTableStmt *stmt, const char *queryString);
/* The index statement with its expressions and predicate analysed against the (locked) table. */
extern IndexStmt *transformIndexStmt(Oid relid, IndexStmt *stmt, const char *queryString);
/* The schema's elements in execution order: sequences, tables, views, indexes, triggers, grants. */
extern List *transformCreateSchemaStmt(CreateSchemaStmt *stmt);
/*
 * CREATE RULE analysed against the pseudo-relations "old" (entry 1) and
 * "new" (entry 2): the action Query trees and the condition.
 */
extern void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause);

#endif /* VQ_PARSER_PARSE_UTILCMD_H */
