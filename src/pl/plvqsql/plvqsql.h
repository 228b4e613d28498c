/*
 * plvqsql.h
 *	  The records of the procedural language PL/vqSQL that other plug-ins
 *	  may read: a compiled function, its statements and variables, the
 *	  execution state of one call, and the instrumentation record through
 *	  which a plug-in (the debugger) is told when a call starts and before
 *	  each statement.
 *
 * The language finds the instrumentation record through the rendezvous
 * variable "PLvqSQL_plugin" at every call; when there is one it fills the
 * last two slots (its error-context callback and its assignment routine)
 * and calls the function-setup and statement-begin slots that are set.
 */
#ifndef VQ_PL_PLVQSQL_H
#define VQ_PL_PLVQSQL_H

#include "vortaq.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "executor/spi.h"
#include "fmgr.h"

/* Kinds of datum. */
constexpr int kPlvqsqlDatumVariable = 0;
constexpr int kPlvqsqlDatumRow = 1;
constexpr int kPlvqsqlDatumRecord = 2;
constexpr int kPlvqsqlDatumExpression = 5;

/* Statement command types. */
enum PlvqsqlCommand
{
	kStmtBlock = 0,
	kStmtAssign,
	kStmtIf,
	kStmtWhile,
	kStmtForInteger,
	kStmtReturn,
	kStmtPerform,
	kStmtRaise,
	kStmtSelectInto
};

struct PlvqsqlType
{
	char	   *typname;		/* as written in the declaration */
	Oid			typoid;
	int32		typmod;
	int16		typlen;
	bool		typbyval;
};

/* Every datum starts with its kind and its number in the function's array. */
struct PlvqsqlDatum
{
	int			dtype;
	int			dno;
};

struct PlvqsqlExpr
{
	int			dtype;			/* kPlvqsqlDatumExpression */
	int			dno;			/* -1 */
	char	   *query;			/* "SELECT ...", the variables written as $1 ... */
	SPIPlanPtr	plan;			/* prepared on first use */
	int			nparams;
	int		   *paramdnos;		/* the datum of each $n */
};

struct PlvqsqlVariable
{
	int			dtype;			/* kPlvqsqlDatumVariable */
	int			dno;
	char	   *refname;
	int			lineno;
	PlvqsqlType *datatype;
	bool		isconst;
	bool		notnull;
	PlvqsqlExpr *default_val;
	Datum		value;
	bool		isnull;
};

struct PlvqsqlRecord
{
	int			dtype;			/* kPlvqsqlDatumRecord */
	int			dno;
	char	   *refname;
	int			lineno;
	TupleDesc	tupdesc;		/* null until a row is assigned */
	HeapTuple	tup;
};

struct PlvqsqlStatement
{
	int			cmd_type;
	int			lineno;
};

struct PlvqsqlBlock
{
	int			cmd_type;		/* kStmtBlock */
	int			lineno;
	int			nstmts;
	PlvqsqlStatement **body;	/* its statements, in order */
	int			ninitvars;
	int		   *initvarnos;		/* the variables declared by the block */
};

struct PlvqsqlAssign
{
	int			cmd_type;		/* kStmtAssign */
	int			lineno;
	int			varno;
	PlvqsqlExpr *expr;
};

struct PlvqsqlIf
{
	int			cmd_type;		/* kStmtIf */
	int			lineno;
	int			nconds;			/* IF and each ELSIF */
	PlvqsqlExpr **conds;
	PlvqsqlBlock **branches;	/* nconds branches, then the ELSE branch (or null) */
};

struct PlvqsqlWhile
{
	int			cmd_type;		/* kStmtWhile */
	int			lineno;
	PlvqsqlExpr *cond;
	PlvqsqlBlock *body;
};

struct PlvqsqlForInteger
{
	int			cmd_type;		/* kStmtForInteger */
	int			lineno;
	int			varno;
	bool		reverse;
	PlvqsqlExpr *lower;
	PlvqsqlExpr *upper;
	PlvqsqlBlock *body;
};

struct PlvqsqlReturn
{
	int			cmd_type;		/* kStmtReturn */
	int			lineno;
	PlvqsqlExpr *expr;			/* null for a bare RETURN */
};

struct PlvqsqlPerform
{
	int			cmd_type;		/* kStmtPerform */
	int			lineno;
	PlvqsqlExpr *expr;
};

struct PlvqsqlRaise
{
	int			cmd_type;		/* kStmtRaise */
	int			lineno;
	char	   *message;		/* the format, % standing for the next value */
	int			nparams;
	PlvqsqlExpr **params;
};

struct PlvqsqlSelectInto
{
	int			cmd_type;		/* kStmtSelectInto */
	int			lineno;
	PlvqsqlExpr *query;			/* the SELECT without its INTO clause */
	int			ntargets;
	int		   *targets;		/* variables, or one record */
};

struct PlvqsqlFunction
{
	char	   *fn_signature;	/* name(argument types) */
	Oid			fn_oid;
	int			fn_nargs;
	int		   *fn_argvarnos;
	Oid			fn_rettype;
	bool		fn_retset;
	int			found_varno;
	int			ndatums;
	PlvqsqlDatum **datums;		/* the compiled datums: initial values */
	PlvqsqlBlock *action;
	MemoryContext fn_cxt;
	char	   *source;			/* what it was compiled from */
};

/* The state of one call. */
struct PlvqsqlExecState
{
	PlvqsqlFunction *func;
	int			ndatums;
	PlvqsqlDatum **datums;		/* this call's copies */
	PlvqsqlStatement *err_stmt; /* the statement being executed */
	void	   *plugin_info;	/* the instrumenting plug-in's */

	/* the language's own */
	Oid			run_as;			/* the current user when the call began */
	MemoryContext call_cxt;		/* values that outlive a statement live here */
	bool		returned;
	Datum		retval;
	bool		retisnull;
	Oid			rettype;
};

/* The instrumentation record of "PLvqSQL_plugin": seven slots, in this order. */
struct PlvqsqlPlugin
{
	void		(*func_setup) (PlvqsqlExecState *estate, PlvqsqlFunction *func);
	void		(*func_beg) (PlvqsqlExecState *estate, PlvqsqlFunction *func);
	void		(*func_end) (PlvqsqlExecState *estate, PlvqsqlFunction *func);
	void		(*stmt_beg) (PlvqsqlExecState *estate, PlvqsqlStatement *stmt);
	void		(*stmt_end) (PlvqsqlExecState *estate, PlvqsqlStatement *stmt);
	void		(*error_callback) (void *arg);
	void		(*assign_expr) (PlvqsqlExecState *estate, PlvqsqlDatum *target, PlvqsqlExpr *expr);
};

/* compile.cpp */
extern PlvqsqlFunction *plvqsql_compile(Oid fn_oid, bool for_validator);
extern PlvqsqlFunction *plvqsql_compile_inline(const char *source);

/* exec.cpp */
extern Datum plvqsql_exec_function(PlvqsqlFunction *func, FunctionCallFrame *fcinfo);
extern void plvqsql_exec_error_callback(void *arg);
extern void plvqsql_exec_assign_expr(PlvqsqlExecState *estate, PlvqsqlDatum *target, PlvqsqlExpr *expr);

#endif							/* VQ_PL_PLVQSQL_H */
