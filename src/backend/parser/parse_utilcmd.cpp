/*
 * parse_utilcmd.cpp
 *	  The transformations of CREATE TABLE, ALTER TABLE and CREATE INDEX.
 *
 * stand-in [utility-transforms] until the utility-statement transformations
 */
#include "vortaq.h"

#include "parser/parse_utilcmd.h"

#include "tcop/utility.h"

List *
transformCreateStmt(CreateStmt *stmt, const char *)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

List *
transformAlterTableStmt(AlterTableStmt *stmt, const char *)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

IndexStmt *
transformIndexStmt(IndexStmt *, const char *)
{
	vq_command_not_available("CREATE INDEX");
}
