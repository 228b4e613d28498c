/*
 * funcapi.h
 *	  Services for functions that return rows or sets: the multi-call
 *	  protocol, and the shape of the result a call must produce.
 *
 * A set-returning function is called once per result row and keeps its
 * state between calls in a MultiFuncCallContext:
 *
 *		if (SRF_IS_FIRSTCALL())
 *		{
 *			funcctx = SRF_FIRSTCALL_INIT();
 *			... build state in funcctx->multi_call_memory_ctx ...
 *		}
 *		funcctx = SRF_PERCALL_SETUP();
 *		if (more rows)
 *			SRF_RETURN_NEXT(funcctx, value);
 *		SRF_RETURN_DONE(funcctx);
 *
 * If the executor abandons the set early, the callback registered with the
 * call's expression context frees the state, and the next call of the same
 * lookup record starts a new series.
 */
#ifndef VQ_FUNCAPI_H
#define VQ_FUNCAPI_H

#include "access/htup.h"
#include "access/tupdesc.h"
#include "executor/setresult.h"
#include "fmgr.h"
#include "nodes/vq_list.h"

struct TupleTableSlot;

/*
 * What building rows from text needs: per column its input routine, the
 * type's I/O parameter and the column's type modifier (zeroed for dropped
 * columns).
 */
struct AttInMetadata
{
	TupleDesc	descriptor;
	FunctionLookupInfo *input_functions;
	Oid		   *type_io_params;
	int32	   *typmods;
};

/* The state of one set-returning call series. */
struct MultiFuncCallContext
{
	uint32		call_cntr;		/* rows returned so far */
	uint32		max_calls;		/* optional row count the function sets itself */
	TupleTableSlot *slot;		/* optional slot of the function; cleared every call */
	void	   *user_fctx;		/* whatever the function keeps between calls */
	AttInMetadata *attinmeta;	/* optional metadata for rows built from strings */
	MemoryContext multi_call_memory_ctx;	/* "SRF multi-call context" */
	TupleDesc	tuple_desc;		/* optional descriptor of the result rows */
};

/* The class of a result type. */
enum ResultTypeClass : int32
{
	TYPEFUNC_SCALAR = 0,		/* a plain value */
	TYPEFUNC_COMPOSITE = 1,		/* a row whose descriptor is known */
	TYPEFUNC_RECORD = 2,		/* a row whose descriptor cannot be determined */
	TYPEFUNC_OTHER = 3,			/* anything else (void-like pseudo-types) */
};

/* Multi-call protocol. */
/*
 * The set-result information of a call that returns its rows as one tuple
 * store; 0A000 when the caller gives no set context or cannot take a store.
 */
extern SetResultInfo *vq_materialize_result_info(FunctionCallFrame *fcinfo);

/*
 * Materialize mode with the function's declared row type: an empty store in
 * the per-query memory (work_mem) and, in *desc, the row descriptor;
 * "return type must be a row type" when the declared result is not a row.
 */
extern TupleStoreHandle *vq_materialize_declared_store(FunctionCallFrame *fcinfo, TupleDesc *desc);
/* Hands a filled store and its descriptor to the caller; the call's null result. */
extern Datum vq_materialize_return(FunctionCallFrame *fcinfo, TupleStoreHandle *store, TupleDesc desc);

/*
 * The row type of the function's declared output columns, registered for
 * building rows; an internal error when the call's result is not a row of
 * natts columns.
 */
extern TupleDesc vq_declared_row_descriptor(FunctionCallFrame *fcinfo, int natts, const char *function_name);

extern MultiFuncCallContext *init_MultiFuncCall(FunctionCallFrame *fcinfo);
extern MultiFuncCallContext *per_MultiFuncCall(FunctionCallFrame *fcinfo);
extern void end_MultiFuncCall(FunctionCallFrame *fcinfo, MultiFuncCallContext *funcctx);

#define SRF_IS_FIRSTCALL() (fcinfo->flinfo->fn_extra == nullptr)
#define SRF_FIRSTCALL_INIT() init_MultiFuncCall(fcinfo)
#define SRF_PERCALL_SETUP() per_MultiFuncCall(fcinfo)
#define SRF_RETURN_NEXT(_funcctx, _result) \
	do { \
		(_funcctx)->call_cntr++; \
		reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo)->done = SET_MORE; \
		return (_result); \
	} while (0)
#define SRF_RETURN_DONE(_funcctx) \
	do { \
		end_MultiFuncCall(fcinfo, _funcctx); \
		reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo)->done = SET_END; \
		VQ_RETURN_NULL(); \
	} while (0)

/* Result types.  Each out argument may be null; a descriptor only for composite. */
extern ResultTypeClass get_call_result_type(FunctionCallFrame *fcinfo, Oid *resultTypeId,
											TupleDesc *resultTupleDesc);
extern ResultTypeClass get_expr_result_type(Node *expr, Oid *resultTypeId,
											TupleDesc *resultTupleDesc);
extern ResultTypeClass get_func_result_type(Oid functionId, Oid *resultTypeId,
											TupleDesc *resultTupleDesc);

/*
 * The argument arrays of a function row (of the catalog cache): every
 * argument's type, its name ("" for an unnamed one; null when none has a
 * name) and its mode (null when every argument is an input), newly
 * allocated; returns the argument count.
 */
extern int	get_func_arg_info(HeapTuple procTup, Oid **p_argtypes, char ***p_argnames, char **p_argmodes);
extern int	get_func_input_arg_names(const char *const *argnames, const char *argmodes,
									 int numargs, char ***arg_names);
extern char *get_func_result_name(Oid functionId);
/* The row type the OUT arguments of the function row make, or null. */
extern TupleDesc build_function_result_tupdesc_t(HeapTuple procTuple);
extern TupleDesc build_function_result_tupdesc_d(const Oid *allargtypes, const char *argmodes,
												 const char *const *argnames, int numargs);

/* Polymorphic argument types replaced in place by the call's actual types. */
extern bool resolve_polymorphic_argtypes(int numargs, Oid *argtypes, const char *argmodes,
										 Node *call_expr);

/*
 * The resolution rules over any source of actual argument types: argtype
 * answers the type of the call's n-th argument (0 when unknown), and
 * inputcollid is the call's input collation (0 when none).  The routines
 * above use the call expression as the source.
 */
struct ActualArgTypes
{
	Oid			(*argtype) (const void *site, int argnum);
	const void *site;
	Oid			inputcollid;
};
extern bool resolve_polymorphic_columns(TupleDesc tupdesc, const Oid *declared_args,
											 int numargs, const ActualArgTypes *actual);
extern bool resolve_polymorphic_argtypes_from(int numargs, Oid *argtypes, const char *argmodes,
											  const ActualArgTypes *actual);

/*
 * Registers an anonymous record descriptor (type record, no number yet) as
 * a transient record type of this process, so that composite values built
 * with it carry its number; returns the descriptor.
 */
extern TupleDesc BlessTupleDesc(TupleDesc tupdesc);

/*
 * Rows from text (execTuples.cpp): the metadata blesses an anonymous record
 * descriptor and looks up every column's input routine; a null string
 * gives a null column (its input routine is still called).
 */
extern AttInMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc);
extern HeapTuple BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values);
/* A row header as a composite value, with out-of-line values fetched inline. */
extern Datum HeapTupleHeaderGetDatum(HeapTupleHeader tuple);

/* The row descriptor of a function in FROM; aliases: a List of String values, or null. */
extern TupleDesc TypeGetTupleDesc(Oid typeoid, List *colaliases);

extern ResultTypeClass type_result_class(Oid typid);
extern bool IsPolymorphicType(Oid typid);

#endif							/* VQ_FUNCAPI_H */
