/*
 * explain.h
 *	  EXPLAIN: the command, the description of a started plan, and the
 *	  format writers through which every label is written once for the
 *	  four output formats (indented text, XML, JSON, YAML).  The writers
 *	  and the context record are exported for plug-ins and foreign-data
 *	  wrappers, which describe their own nodes with them.
 */
#ifndef VQ_COMMANDS_EXPLAIN_H
#define VQ_COMMANDS_EXPLAIN_H

#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "nodes/params.h"
#include "tcop/dest.h"

struct PlannedStmt;
struct QueryDesc;
struct TupleDescData;

/* The output format; the numbers are the formats' order of mention. */
enum class ExplainFormat : int32
{
	text = 0,
	xml = 1,
	json = 2,
	yaml = 3,
};

/* The namespace URI on the root element of XML output. */
extern const char *const VQ_EXPLAIN_XML_NAMESPACE;

/* One EXPLAIN's options and output; made by ExplainInitState. */
struct ExplainContext
{
	StringInfo	str;			/* receives all output */
	bool		verbose;
	bool		analyze;
	bool		costs;			/* on by default */
	bool		buffers;
	bool		timing;
	ExplainFormat format;
	PlannedStmt *planned_statement; /* of the plan being described */
	List	   *range_table;
	List	   *rtable_names;	/* display name per range-table entry, or null */
	int32		indent;			/* nesting level; two blanks each */
	List	   *grouping_stack; /* int flags of the open JSON and YAML groups */
	List	   *deparse_context;
};

/* Replaces the planning and explaining of one query when set. */
typedef void (*ExplainOneQueryHook) (Query *query, IntoClause *into, ExplainContext *es, const char *queryString,
									 ParamList *params);
extern ExplainOneQueryHook ExplainOneQuery_hook;

/* May give the display name of an index (null: the default). */
typedef const char *(*ExplainGetIndexNameHook) (Oid indexId);
extern ExplainGetIndexNameHook explain_get_index_name_hook;

/* The row type of EXPLAIN's result: one column "QUERY PLAN" of text, xml or json. */
extern TupleDescData *ExplainResultDesc(ExplainQueryStmt *stmt);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExplainQuery(ExplainQueryStmt *stmt, const char *queryString, ParamList *params,
						 DestReceiver *dest);

/* A zero-filled context with costs on and an empty buffer. */
extern void ExplainInitState(ExplainContext *es);

extern void ExplainSingleQuery(Query *query, IntoClause *into, ExplainContext *es, const char *queryString,
							   ParamList *params);
extern void ExplainOneUtility(Node *utilityStmt, IntoClause *into, ExplainContext *es, const char *queryString,
							  ParamList *params);
extern void ExplainOnePlan(PlannedStmt *plannedstmt, IntoClause *into, ExplainContext *es,
						   const char *queryString, ParamList *params);
extern void ExplainPrintPlan(ExplainContext *es, QueryDesc *queryDesc);
extern void ExplainQueryText(ExplainContext *es, QueryDesc *queryDesc);
/* The "Triggers" list of an analysed query: the statistics of every trigger that fired. */
extern void vq_explain_print_triggers(ExplainContext *es, QueryDesc *queryDesc);

/* Format writers. */
extern void ExplainBeginOutput(ExplainContext *es);
extern void ExplainEndOutput(ExplainContext *es);
extern void ExplainSeparatePlans(ExplainContext *es);
extern void ExplainPropertyText(const char *qlabel, const char *value, ExplainContext *es);
extern void ExplainPropertyInteger(const char *qlabel, int32 value, ExplainContext *es);
extern void ExplainPropertyLong(const char *qlabel, long value, ExplainContext *es);
extern void ExplainPropertyFloat(const char *qlabel, double value, int ndigits, ExplainContext *es);
extern void ExplainPropertyList(const char *qlabel, List *data, ExplainContext *es);
extern void ExplainBeginGroup(const char *objtype, const char *labelname, bool labeled, ExplainContext *es);
extern void ExplainFinishGroup(const char *objtype, bool labeled, ExplainContext *es);
extern void ExplainEmptyGroup(const char *objtype, const char *labelname, ExplainContext *es);

/* The display name of an index: the hook's, else the quoted relation name. */
extern const char *explain_get_index_name(Oid indexId);

#endif /* VQ_COMMANDS_EXPLAIN_H */
