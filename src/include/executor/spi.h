/*
 * spi.h
 *	  The server programming interface: compiled code running inside a
 *	  session (language handlers, built-in functions, plug-ins) connects a
 *	  level, runs query texts or prepared plans, reads the result rows from
 *	  a tuple table, opens cursors, and closes the level.
 *
 * Levels nest: a function called by a query that the interface runs may
 * connect on its own.  Rows of a query run through the interface go to a
 * receiver of kind DestSPI, which collects them in the connected level's
 * tuple table.
 */
#ifndef VQ_EXECUTOR_SPI_H
#define VQ_EXECUTOR_SPI_H

#include "access/htup.h"
#include "access/tupdesc.h"
#include "nodes/params.h"
#include "nodes/vq_list.h"
#include "tcop/dest.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "nodes/parsenodes.h"
#include "utils/snapshot.h"

struct CachedPlan;
struct RelationData;

/* Result codes of the interface's routines. */
constexpr int SPI_ERROR_CONNECT = -1;
constexpr int SPI_ERROR_COPY = -2;
constexpr int SPI_ERROR_OPUNKNOWN = -3;
constexpr int SPI_ERROR_UNCONNECTED = -4;
constexpr int SPI_ERROR_ARGUMENT = -6;
constexpr int SPI_ERROR_PARAM = -7;
constexpr int SPI_ERROR_TRANSACTION = -8;
constexpr int SPI_ERROR_NOATTRIBUTE = -9;
constexpr int SPI_ERROR_NOOUTFUNC = -10;
constexpr int SPI_ERROR_TYPUNKNOWN = -11;

constexpr int SPI_OK_CONNECT = 1;
constexpr int SPI_OK_FINISH = 2;
constexpr int SPI_OK_FETCH = 3;
constexpr int SPI_OK_UTILITY = 4;
constexpr int SPI_OK_SELECT = 5;
constexpr int SPI_OK_SELINTO = 6;
constexpr int SPI_OK_INSERT = 7;
constexpr int SPI_OK_DELETE = 8;
constexpr int SPI_OK_UPDATE = 9;
constexpr int SPI_OK_CURSOR = 10;
constexpr int SPI_OK_INSERT_RETURNING = 11;
constexpr int SPI_OK_DELETE_RETURNING = 12;
constexpr int SPI_OK_UPDATE_RETURNING = 13;
constexpr int SPI_OK_REWRITTEN = 14;

/* Magic number of a live plan. */
constexpr int32 SPI_PLAN_MAGIC = 0x21EE7ED3;

/* Result rows of one execution. */
struct SPITupleTable
{
	MemoryContext tuptabcxt;	/* "SPI TupTable" */
	uint32		alloced;		/* slots allocated */
	uint32		free;			/* slots still free */
	TupleDesc	tupdesc;		/* copy of the row descriptor */
	HeapTuple  *vals;			/* rows 0 .. alloced - free - 1 */
	SPITupleTable *next;		/* link in the level's list of tables */
	SubTransactionId subid;		/* made in this subtransaction */
};

/* A prepared statement list; callers hold a pointer to it. */
struct SpiPlanHandle
{
	int32		magic;
	bool		saved;
	bool		oneshot;
	List	   *plancache_list; /* CachedPlanSources, one per statement */
	MemoryContext plancxt;		/* "SPI Plan" */
	int32		cursor_options;
	int32		nargs;
	Oid		   *argtypes;
	ParserSetupHook parserSetup;
	void	   *parserSetupArg;
};
typedef SpiPlanHandle *SPIPlanPtr;

/* Results of the last completed execution. */
extern uint32 SPI_processed;
extern Oid	SPI_lastoid;
extern SPITupleTable *SPI_tuptable;
extern int	SPI_result;

/* Connections. */
extern int	SPI_connect(void);
extern int	SPI_finish(void);
extern void SPI_push(void);
extern void SPI_pop(void);
extern bool SPI_push_conditional(void);
extern void SPI_pop_conditional(bool pushed);
extern void SPI_restore_connection(void);

/* Execution. */
extern int	SPI_execute(const char *src, bool read_only, int32 tcount);
extern int	SPI_exec(const char *src, int32 tcount);
extern int	SPI_execute_with_args(const char *src, int nargs, Oid *argtypes, Datum *Values,
								  const char *Nulls, bool read_only, int32 tcount);
extern int	SPI_execute_plan(SPIPlanPtr plan, Datum *Values, const char *Nulls, bool read_only,
							 int32 tcount);
extern int	SPI_execp(SPIPlanPtr plan, Datum *Values, const char *Nulls, int32 tcount);
extern int	SPI_execute_plan_with_paramlist(SPIPlanPtr plan, ParamList *params, bool read_only,
											int32 tcount);
extern int	SPI_execute_snapshot(SPIPlanPtr plan, Datum *Values, const char *Nulls, Snapshot snapshot,
								 Snapshot crosscheck_snapshot, bool read_only, bool fire_triggers,
								 int32 tcount);
extern const char *SPI_result_code_string(int code);

/* Plans. */
extern SPIPlanPtr SPI_prepare(const char *src, int nargs, Oid *argtypes);
extern SPIPlanPtr SPI_prepare_cursor(const char *src, int nargs, Oid *argtypes, int cursorOptions);
extern SPIPlanPtr SPI_prepare_params(const char *src, ParserSetupHook parserSetup, void *parserSetupArg,
									 int cursorOptions);
extern int	SPI_keepplan(SPIPlanPtr plan);
extern SPIPlanPtr SPI_saveplan(SPIPlanPtr plan);
extern int	SPI_freeplan(SPIPlanPtr plan);
extern int	SPI_getargcount(SPIPlanPtr plan);
extern Oid	SPI_getargtypeid(SPIPlanPtr plan, int argIndex);
extern bool SPI_is_cursor_plan(SPIPlanPtr plan);
extern bool SPI_plan_is_valid(SPIPlanPtr plan);
extern List *SPI_plan_get_plan_sources(SPIPlanPtr plan);
extern CachedPlan *SPI_plan_get_cached_plan(SPIPlanPtr plan);

/* Cursors. */
extern Portal SPI_cursor_open(const char *name, SPIPlanPtr plan, Datum *Values, const char *Nulls,
							  bool read_only);
extern Portal SPI_cursor_open_with_args(const char *name, const char *src, int nargs, Oid *argtypes,
										Datum *Values, const char *Nulls, bool read_only, int cursorOptions);
extern Portal SPI_cursor_open_with_paramlist(const char *name, SPIPlanPtr plan, ParamList *params,
											 bool read_only);
extern Portal SPI_cursor_find(const char *name);
extern void SPI_cursor_fetch(Portal portal, bool forward, int32 count);
extern void SPI_cursor_move(Portal portal, bool forward, int32 count);
extern void SPI_scroll_cursor_fetch(Portal portal, FetchDirection direction, int32 count);
extern void SPI_scroll_cursor_move(Portal portal, FetchDirection direction, int32 count);
extern void SPI_cursor_close(Portal portal);

/* Column access. */
extern int	SPI_fnumber(TupleDesc tupdesc, const char *fname);
extern char *SPI_fname(TupleDesc tupdesc, int fnumber);
extern char *SPI_getvalue(HeapTuple tuple, TupleDesc tupdesc, int fnumber);
extern Datum SPI_getbinval(HeapTuple tuple, TupleDesc tupdesc, int fnumber, bool *isnull);
extern char *SPI_gettype(TupleDesc tupdesc, int fnumber);
extern Oid	SPI_gettypeid(TupleDesc tupdesc, int fnumber);
extern char *SPI_getrelname(RelationData *rel);
extern char *SPI_getnspname(RelationData *rel);

/* Memory that outlives the connection. */
extern void *SPI_palloc(Size size);
extern void *SPI_repalloc(void *pointer, Size size);
extern void SPI_pfree(void *pointer);
extern HeapTuple SPI_copytuple(HeapTuple tuple);
extern Datum SPI_returntuple(HeapTuple tuple, TupleDesc tupdesc);
extern HeapTuple SPI_modifytuple(RelationData *rel, HeapTuple tuple, int natts, int *attnum, Datum *Values,
								 const char *Nulls);
extern void SPI_freetuple(HeapTuple tuple);
extern void SPI_freetuptable(SPITupleTable *tuptable);

/* Start-up and receive operations of the DestSPI receiver (tcop/dest.cpp). */
extern void spi_dest_startup(DestReceiver *self, int operation, TupleDescData *typeinfo);
extern void spi_printtup(TupleTableSlot *slot, DestReceiver *self);

/* Transaction and subtransaction end. */
extern void AtEOXact_SPI(bool isCommit);
extern void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid);

#endif							/* VQ_EXECUTOR_SPI_H */
