/*
 * replnodes.h
 *	  The commands of a replication connection, as the replication command
 *	  parser (repl_gram.cpp) hands them to the WAL sender.
 *
 * The language is separate from SQL: four commands, parsed from the text of
 * one simple-query message.  Nodes live in the current memory context, the
 * WAL sender's per-command context.
 */
#ifndef VQ_REPLICATION_REPLNODES_H
#define VQ_REPLICATION_REPLNODES_H

#include "c.h"

#include "access/xlogdefs.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"

/* IDENTIFY_SYSTEM */
struct ReplIdentifySystem
{
	NodeTag		type;
};

/* BASE_BACKUP [LABEL 'text'] [PROGRESS] [FAST] [WAL] [NOWAIT]: DefElems in the order written */
struct ReplBaseBackup
{
	NodeTag		type;
	List	   *options;
};

/* START_REPLICATION position [TIMELINE n]; timeline 0 when no clause was given */
struct ReplStartReplication
{
	NodeTag		type;
	TimeLineID	timeline;
	WalPosition start_position;
};

/* TIMELINE_HISTORY n */
struct ReplTimelineHistory
{
	NodeTag		type;
	TimeLineID	timeline;
};

/* The parser's result. */
extern Node *parsed_replication_command;

/* Makes a copy of the text (with two zero bytes after it) the scanner's input; frees a previous one. */
extern void replication_scanner_init(const char *str);
/* Releases the scanner's input. */
extern void replication_scanner_finish(void);
/* Parses one command into parsed_replication_command: 0 on success; a syntax error raises ERROR 42601. */
extern int	replication_yyparse(void);
/* Raises ERROR 42601 with the message as its text. */
vq_attribute_noreturn extern void replication_yyerror(const char *message);

#endif /* VQ_REPLICATION_REPLNODES_H */
