/*
 * nodeWindowAgg.cpp
 *	  The window aggregation node and the interface through which window
 *	  functions read their partition.
 *
 * The child's rows arrive sorted by the partition columns, then by the
 * window's ordering columns.  The current partition is buffered in a tuple
 * store; each input row is returned once, with the values of every window
 * function of the node's window clause.  Read pointers of the store: 0 for
 * the current row, and per window object a mark pointer (rows before it
 * may be freed) and a read pointer.  Only rows somebody still needs are
 * read from the child and kept.
 *
 * True window functions are ordinary functions called with the window
 * object as their context.  Plain aggregates used with OVER are run here
 * through their transition and final functions over the frame: their state
 * grows while the frame head stays where it is, and starts again from the
 * new head when it moves.
 */
#include "vortaq.h"

#include "executor/nodeWindowAgg.h"

#include <algorithm>

#include "catalog/objectaccess.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "optimizer/clauses.h"
#include "parser/parse_agg.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"

/* One distinct window-function call of the node. */
struct WindowFunctionState
{
	// The entry of the call that first claimed this slot; its args list holds the argument states
	// that are evaluated for each row.
	WindowFuncExprState *wfuncstate;
	// Kept so that later calls in the target list can be compared with this one and share its
	// value.
	WindowFunc *wfunc;
	int			numArguments;
	FunctionLookupInfo flinfo;	/* in the query memory, with the call as its expression */
	Oid			winCollation;
	int16		resulttypeLen;
	bool		resulttypeByVal;
	bool		plain_agg;		/* an aggregate, run by the node */
	int			aggno;			/* into peragg, for a plain aggregate */
	// Stays null for a plain aggregate, since all aggregates of the node read rows through the one
	// agg_winobj.
	WindowObject winobj;		/* for a true window function */
};

/* A plain aggregate used as a window function. */
struct WindowAggregateState
{
	Oid			transfn_oid;
	Oid			finalfn_oid;	/* 0 when the state is the result */
	FunctionLookupInfo transfn;
	FunctionLookupInfo finalfn;
	// Built once at startup and copied into transValue at each restart, so it must never be
	// changed or freed by a running aggregate.
	Datum		initValue;
	bool		initValueIsNull;
	// The running state. When passed by reference it lives in the aggregate memory, and a restart
	// of the frame frees it together with that memory.
	Datum		transValue;
	bool		transValueIsNull;
	bool		noTransValue;	/* a strict transition function has not seen a value yet */
	Datum		resultValue;	/* result of the last frame, kept in the aggregate memory */
	bool		resultValueIsNull;
	int16		resulttypeLen;
	int16		transtypeLen;
	bool		resulttypeByVal;
	bool		transtypeByVal;
	// The way back from peragg to perfunc. The same number indexes agg_values and agg_nulls, where
	// the projection finds the result.
	int			wfuncno;
};

namespace
{

void		begin_partition(WindowAggExec *winstate);
bool		window_gettupleslot(WindowObject winobj, int64 pos, TupleTableSlot *slot);

bool
frame_is_rows(const WindowAggExec *winstate)
{
	// Every test in this code treats a frame without the ROWS bit as a RANGE frame, where peers
	// count as one.
	return (winstate->frameOptions & FRAMEOPTION_ROWS) != 0;
}

[[noreturn]] void
value_offset_not_implemented()
{
	elog(ERROR, "window frame with value offset is not implemented");
	// An ERROR report does not return; this line tells the compiler so, as the noreturn attribute
	// demands.
	__builtin_unreachable();
}

/* The execute right of role on a function, and the plug-in hook. */
void
check_execute_right(Oid funcid, Oid roleid)
{
	AclResult	aclresult = vq_proc_aclcheck(funcid, roleid, ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(funcid));
	if (object_access_hook != nullptr)
		RunFunctionExecuteHook(funcid);
}

void
initialize_peragg(WindowAggExec *winstate, WindowFunc *wfunc, WindowAggregateState *peraggstate)
{
	HeapTuple	aggTuple = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(wfunc->winfnoid));

	if (aggTuple == nullptr)
		elog(ERROR, "cache lookup failed for aggregate %u", wfunc->winfnoid);

	// The form points into the cached tuple, which is why aggTuple is released only at the end of
	// the function.
	const auto *aggform = vq_row_fixed_part<FormData_vq_aggregate>(aggTuple);

	peraggstate->transfn_oid = aggform->aggtransfn;
	peraggstate->finalfn_oid = aggform->aggfinalfn;

	/* The aggregate's owner must be allowed to run its support functions. */
	{
		HeapTuple	procTuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(wfunc->winfnoid));

		if (procTuple == nullptr)
			elog(ERROR, "cache lookup failed for function %u", wfunc->winfnoid);
		// The owner is copied out before the tuple is released, because the form is not valid
		// afterwards.
		const Oid	aggOwner = vq_row_fixed_part<FormData_vq_proc>(procTuple)->proowner;

		ReleaseSysCache(procTuple);

		check_execute_right(peraggstate->transfn_oid, aggOwner);
		if (OidIsValid(peraggstate->finalfn_oid))
			check_execute_right(peraggstate->finalfn_oid, aggOwner);
	}

	Oid			inputTypes[FUNC_MAX_ARGS];
	int			numArguments = 0;

	// The types come from the actual arguments, not from the declaration, so that a polymorphic
	// transition type can be resolved from them.
	for (ListElement *l = list_head(wfunc->args); l != nullptr && numArguments < FUNC_MAX_ARGS; l = lnext(l))
		inputTypes[numArguments++] = exprType(static_cast<Node *>(lfirst(l)));

	Oid			aggtranstype = aggform->aggtranstype;

	// For example, an aggregate declared with an anyarray state and called on integers gets
	// integer array as its transition type. The concrete type is needed below for the length, the
	// input function and the compatibility check.
	if (IsPolymorphicType(aggtranstype))
	{
		Oid		   *declaredArgTypes;
		int			agg_nargs;

		(void) get_func_signature(wfunc->winfnoid, &declaredArgTypes, &agg_nargs);
		aggtranstype = enforce_generic_type_consistency(inputTypes, declaredArgTypes, agg_nargs,
														aggtranstype, false);
		pfree(declaredArgTypes);
	}

	Expr	   *transfnexpr;
	Expr	   *finalfnexpr;

	// The support functions never appear in the query as calls. These made-up expressions, stored
	// in fn_expr below, let them look up their actual argument and result types.
	build_aggregate_fnexprs(inputTypes, numArguments, aggtranstype, wfunc->wintype, wfunc->inputcollid,
							peraggstate->transfn_oid, peraggstate->finalfn_oid, &transfnexpr, &finalfnexpr);
	fmgr_info(peraggstate->transfn_oid, &peraggstate->transfn);
	peraggstate->transfn.fn_expr = reinterpret_cast<Node *>(transfnexpr);
	if (OidIsValid(peraggstate->finalfn_oid))
	{
		fmgr_info(peraggstate->finalfn_oid, &peraggstate->finalfn);
		peraggstate->finalfn.fn_expr = reinterpret_cast<Node *>(finalfnexpr);
	}

	get_typlenbyval(wfunc->wintype, &peraggstate->resulttypeLen, &peraggstate->resulttypeByVal);
	// The transition type may differ from the result type, so copying the state and copying the
	// result each use their own length and by-value flag.
	get_typlenbyval(aggtranstype, &peraggstate->transtypeLen, &peraggstate->transtypeByVal);

	bool		initIsNull;
	// The catalog keeps the initial value as text. It is turned into a datum of the resolved
	// transition type once, here, and not at every restart.
	Datum		textInitVal = SysCacheGetAttr(AggregateByFunction, aggTuple, Anum_vq_aggregate_agginitval,
											  &initIsNull);

	peraggstate->initValueIsNull = initIsNull;
	peraggstate->initValue = 0;
	if (!initIsNull)
	{
		Oid			typinput;
		Oid			typioparam;

		getTypeInputInfo(aggtranstype, &typinput, &typioparam);
		char	   *strInitVal = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(textInitVal)));

		peraggstate->initValue = OidInputFunctionCall(typinput, strInitVal, typioparam, -1);
		pfree(strInitVal);
	}

	/*
	 * A strict transition function with a null initial value takes the first
	 * input as its state, which the input's type must allow.
	 */
	if (peraggstate->transfn.fn_strict && peraggstate->initValueIsNull &&
		(numArguments < 1 || !IsBinaryCoercible(inputTypes[0], aggtranstype)))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("aggregate %u needs to have compatible input type and transition type",
						wfunc->winfnoid)));

	ReleaseSysCache(aggTuple);
	(void) winstate;
}

WindowObject
make_window_object(WindowAggExec *winstate, List *argstates)
{
	auto	   *winobj = reinterpret_cast<WindowObject>(newNode(sizeof(WindowObjectData), T_WindowObject));

	winobj->winstate = winstate;
	winobj->argstates = argstates;
	winobj->localmem = nullptr;
	winobj->markptr = -1;
	winobj->readptr = -1;
	winobj->markpos = -1;
	winobj->seekpos = -1;
	return winobj;
}

/* ---- aggregates ---- */

void
initialize_windowaggregate(WindowAggExec *winstate, WindowAggregateState *peraggstate)
{
	// A null initial value has nothing to copy. Any other value is copied into the aggregate
	// memory, because a by-reference state is freed when it is replaced and the initial value must
	// survive for the next restart.
	if (peraggstate->initValueIsNull)
		peraggstate->transValue = peraggstate->initValue;
	else
	{
		MemoryContext oldContext = SwitchToMemoryContext(winstate->aggcontext);

		peraggstate->transValue = datumCopy(peraggstate->initValue, peraggstate->transtypeByVal,
											peraggstate->transtypeLen);
		SwitchToMemoryContext(oldContext);
	}
	peraggstate->transValueIsNull = peraggstate->initValueIsNull;
	// Consulted only for a strict transition function, where it means that the first non-null
	// input is still to become the state.
	peraggstate->noTransValue = peraggstate->initValueIsNull;
	// The caller has just reset the aggregate memory, so an old by-reference result is already
	// gone. Marking it null keeps eval_windowaggregates from freeing it a second time.
	peraggstate->resultValueIsNull = true;
	peraggstate->resultValue = 0;
}

/* One row (the per-input-row context's outer row) into one aggregate. */
void
advance_windowaggregate(WindowAggExec *winstate, WindowFunctionState *perfuncstate,
						WindowAggregateState *peraggstate)
{
	ExprContext *econtext = winstate->tmpcontext;
	FunctionCallFrame fcinfo;
	int			numArguments = perfuncstate->numArguments;
	// Arguments and the transition call use memory that the caller resets after each input row, so
	// nothing piles up over a long frame.
	MemoryContext oldContext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	int			i = 1;

	// Arguments start at index 1, because index 0 is reserved for the transition state.
	for (ListElement *l = list_head(perfuncstate->wfuncstate->args); l != nullptr; l = lnext(l), i++)
	{
		auto	   *argstate = static_cast<ExpressionState *>(lfirst(l));

		fcinfo.arg[i] = ExecEvalExpr(argstate, econtext, &fcinfo.argnull[i], nullptr);
	}

	if (peraggstate->transfn.fn_strict)
	{
		// A strict function is not called for a row with a null argument, and the state stays as
		// it was: a strict sum over 4, null, 5 gives 9.
		for (i = 1; i <= numArguments; i++)
		{
			if (fcinfo.argnull[i])
			{
				SwitchToMemoryContext(oldContext);
				return;
			}
		}
		if (peraggstate->noTransValue)
		{
			/* The first input becomes the state. */
			SwitchToMemoryContext(winstate->aggcontext);
			// The row's value lies in short-lived memory or in the row itself, so the state needs
			// its own copy. Startup has checked that the input type can serve as the transition
			// type.
			peraggstate->transValue = datumCopy(fcinfo.arg[1], peraggstate->transtypeByVal,
												peraggstate->transtypeLen);
			peraggstate->transValueIsNull = false;
			peraggstate->noTransValue = false;
			SwitchToMemoryContext(oldContext);
			return;
		}
		if (peraggstate->transValueIsNull)
		{
			/* A strict transition function that gave null stays null. */
			SwitchToMemoryContext(oldContext);
			return;
		}
	}

	// The node is passed as the call context, by which a support function can tell that it runs as
	// an aggregate and find the aggregate memory.
	InitFunctionCallFrame(&fcinfo, &peraggstate->transfn, numArguments + 1, perfuncstate->winCollation,
						  reinterpret_cast<Node *>(winstate), nullptr);
	fcinfo.arg[0] = peraggstate->transValue;
	fcinfo.argnull[0] = peraggstate->transValueIsNull;

	/*
	 * The call runs in the per-input-row memory; a new by-reference state is
	 * copied into the aggregate memory (a state the function keeps itself
	 * lives in the memory AggCheckCallContext gives it).
	 */
	Datum		newVal = FunctionCallInvoke(&fcinfo);

	// An equal pointer means that the function updated its state in place and returned it; copying
	// and freeing would then destroy the live state.
	if (!peraggstate->transtypeByVal && DatumGetPointer(newVal) != DatumGetPointer(peraggstate->transValue))
	{
		if (!fcinfo.isnull)
		{
			// The copy is made before the old state is freed below, so a new value that refers to
			// the old one is still readable.
			SwitchToMemoryContext(winstate->aggcontext);
			newVal = datumCopy(newVal, peraggstate->transtypeByVal, peraggstate->transtypeLen);
		}
		if (!peraggstate->transValueIsNull)
			pfree(DatumGetPointer(peraggstate->transValue));
	}
	SwitchToMemoryContext(oldContext);
	peraggstate->transValue = newVal;
	// The null flag is taken from the call frame, where the function has set it. For a strict
	// function a null here is final until the next restart.
	peraggstate->transValueIsNull = fcinfo.isnull;
}

void
finalize_windowaggregate(WindowAggExec *winstate, WindowFunctionState *perfuncstate,
						 WindowAggregateState *peraggstate, Datum *result, bool *isnull)
{
	// The result goes into the output row's memory, which lasts until the next input row is taken
	// up, so the projection can still read it.
	MemoryContext oldContext = SwitchToMemoryContext(vq_per_tuple_memory(winstate->expr_context));

	// The transition state is kept after this call, since later rows may add to it and finalize it
	// again.
	if (OidIsValid(peraggstate->finalfn_oid))
	{
		FunctionCallFrame fcinfo;

		InitFunctionCallFrame(&fcinfo, &peraggstate->finalfn, 1, perfuncstate->winCollation,
							  reinterpret_cast<Node *>(winstate), nullptr);
		fcinfo.arg[0] = peraggstate->transValue;
		fcinfo.argnull[0] = peraggstate->transValueIsNull;
		// A strict final function must not see a null state, so the result is null without a call.
		if (fcinfo.flinfo->fn_strict && peraggstate->transValueIsNull)
		{
			*result = 0;
			*isnull = true;
		}
		else
		{
			*result = FunctionCallInvoke(&fcinfo);
			*isnull = fcinfo.isnull;
		}
	}
	else
	{
		*result = peraggstate->transValue;
		*isnull = peraggstate->transValueIsNull;
	}

	/* A by-reference result must not point into the transition state, which changes. */
	if (!peraggstate->resulttypeByVal && !*isnull &&
		!MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*result)))
		*result = datumCopy(*result, peraggstate->resulttypeByVal, peraggstate->resulttypeLen);
	SwitchToMemoryContext(oldContext);
}


bool		row_is_in_frame(WindowAggExec *winstate, int64 pos, TupleTableSlot *slot);
void		update_frameheadpos(WindowObject winobj, TupleTableSlot *slot);

void
eval_windowaggregates(WindowAggExec *winstate)
{
	const int	numaggs = winstate->numaggs;
	WindowObject agg_winobj = winstate->agg_winobj;
	ExprContext *econtext = winstate->expr_context;
	ExprContext *tmpcontext = winstate->tmpcontext;
	TupleTableSlot *agg_row_slot = winstate->agg_row_slot;

	// The head must be known first: it decides whether the running state can be kept or has to be
	// rebuilt.
	update_frameheadpos(agg_winobj, winstate->temp_slot_1);

	// Position 0 is tested separately because a new partition also starts with head 0 and base 0,
	// and the state of the partition before would otherwise look current.
	if (winstate->currentpos == 0 || winstate->frameheadpos != winstate->aggregatedbase)
	{
		/* The frame head moved: start every aggregate again from it. */
		MemoryContextResetAndDeleteChildren(winstate->aggcontext);
		// The reset has freed every by-reference state and saved result, so all aggregates must be
		// set up again before anything reads them.
		for (int i = 0; i < numaggs; i++)
			initialize_windowaggregate(winstate, &winstate->peragg[i]);
		// Only a frame with a moving head has a mark pointer. Pushing it up to the head lets the
		// trim in ExecWindowAgg drop the rows before the frame.
		if (agg_winobj->markptr >= 0)
			WinSetMarkPosition(agg_winobj, winstate->frameheadpos);
		// The slot may hold a row read for the old base; an empty slot makes the loop below fetch
		// the row at the new aggregatedupto.
		ExecClearTuple(agg_row_slot);
		winstate->aggregatedbase = winstate->frameheadpos;
		winstate->aggregatedupto = winstate->frameheadpos;
	}

	/*
	 * With a frame that ends at the current row's last peer (or at the end
	 * of the partition), a row already accumulated has the same frame as the
	 * row before it: the saved results stand.
	 */
	if ((winstate->frameOptions & (FRAMEOPTION_END_CURRENT_ROW | FRAMEOPTION_END_UNBOUNDED_FOLLOWING)) != 0 &&
		winstate->aggregatedbase <= winstate->currentpos && winstate->aggregatedupto > winstate->currentpos)
	{
		// Say the first three rows are peers in a RANGE frame ending at the current row. Row 0
		// accumulates all three and leaves aggregatedupto at 3, so rows 1 and 2 take the saved
		// results.
		for (int i = 0; i < numaggs; i++)
		{
			WindowAggregateState *peraggstate = &winstate->peragg[i];
			const int	wfuncno = peraggstate->wfuncno;

			econtext->agg_values[wfuncno] = peraggstate->resultValue;
			econtext->agg_nulls[wfuncno] = peraggstate->resultValueIsNull;
		}
		return;
	}

	// Invariant: agg_row_slot is either empty or holds the row at aggregatedupto. A row that turns
	// out to lie beyond the frame stays in the slot and is tested again for the next current row,
	// so with a fixed head the rows are read strictly forward.
	for (;;)
	{
		if (agg_row_slot->is_empty && !window_gettupleslot(agg_winobj, winstate->aggregatedupto, agg_row_slot))
			break;				/* end of the partition */
		if (!row_is_in_frame(winstate, winstate->aggregatedupto, agg_row_slot))
			break;

		// The argument expressions read their columns from the outer row of tmpcontext, so it must
		// be set before any aggregate is advanced.
		tmpcontext->outer_tuple = agg_row_slot;
		for (int i = 0; i < winstate->numfuncs; i++)
		{
			WindowFunctionState *perfuncstate = &winstate->perfunc[i];

			if (perfuncstate->plain_agg)
				advance_windowaggregate(winstate, perfuncstate, &winstate->peragg[perfuncstate->aggno]);
		}
		// Safe only after every aggregate has taken the row, as their argument values share this
		// memory.
		vq_reset_per_tuple_memory(tmpcontext);
		winstate->aggregatedupto++;
		ExecClearTuple(agg_row_slot);
	}

	for (int i = 0; i < numaggs; i++)
	{
		WindowAggregateState *peraggstate = &winstate->peragg[i];
		const int	wfuncno = peraggstate->wfuncno;
		Datum	   *result = &econtext->agg_values[wfuncno];
		bool	   *isnull = &econtext->agg_nulls[wfuncno];

		// The value goes straight into the slot the projection reads; the copy below serves later
		// rows with the same frame.
		finalize_windowaggregate(winstate, &winstate->perfunc[wfuncno], peraggstate, result, isnull);

		/* Kept for the rows that share this frame. */
		if (!peraggstate->resulttypeByVal && !peraggstate->resultValueIsNull)
			pfree(DatumGetPointer(peraggstate->resultValue));
		if (!peraggstate->resulttypeByVal && !*isnull)
		{
			MemoryContext oldContext = SwitchToMemoryContext(winstate->aggcontext);

			// The first result lies in per-row memory that is reset for the next row, so it cannot
			// be reused from there.
			peraggstate->resultValue = datumCopy(*result, peraggstate->resulttypeByVal,
												 peraggstate->resulttypeLen);
			SwitchToMemoryContext(oldContext);
		}
		else
			peraggstate->resultValue = *result;
		// Besides giving the saved null flag, this decides whether the next round has an old
		// result to free.
		peraggstate->resultValueIsNull = *isnull;
	}
}

/* ---- true window functions ---- */

void
eval_windowfunction(WindowAggExec *winstate, WindowFunctionState *perfuncstate, Datum *result, bool *isnull)
{
	FunctionCallFrame fcinfo;
	MemoryContext oldContext = SwitchToMemoryContext(vq_per_tuple_memory(winstate->expr_context));

	InitFunctionCallFrame(&fcinfo, &perfuncstate->flinfo, perfuncstate->numArguments,
						  perfuncstate->winCollation, reinterpret_cast<Node *>(perfuncstate->winobj), nullptr);
	/* The function reads its arguments through the window object. */
	for (int i = 0; i < perfuncstate->numArguments; i++)
	{
		// The arguments are passed as nulls; a function that wants one asks for it by row position
		// through the WinGetFuncArg calls.
		fcinfo.arg[i] = 0;
		fcinfo.argnull[i] = true;
	}
	*result = FunctionCallInvoke(&fcinfo);
	*isnull = fcinfo.isnull;

	// A by-reference result may point into a temporary slot that the next window function
	// overwrites, so a value outside the output row's memory is copied into it.
	if (!perfuncstate->resulttypeByVal && !fcinfo.isnull &&
		!MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*result)))
		*result = datumCopy(*result, perfuncstate->resulttypeByVal, perfuncstate->resulttypeLen);
	SwitchToMemoryContext(oldContext);
}

/* ---- the partition ---- */

void
begin_partition(WindowAggExec *winstate)
{
	PlanState  *outerPlan = winstate->outer_child;
	const int	numfuncs = winstate->numfuncs;

	winstate->partition_spooled = false;
	winstate->framehead_valid = false;
	winstate->frametail_valid = false;
	winstate->spooled_rows = 0;
	winstate->currentpos = 0;
	winstate->frameheadpos = 0;
	// No tail is known yet. The search for the last peer starts from the larger of this and the
	// current position, so -1 never holds it back.
	winstate->frametailpos = -1;
	ExecClearTuple(winstate->agg_row_slot);

	// The slot is empty only before the first partition of a scan. Later it already holds the row
	// at which spool_tuples noticed the partition change.
	if (winstate->first_part_slot->is_empty)
	{
		TupleTableSlot *outerslot = ExecProcNode(outerPlan);

		if (outerslot != nullptr && !outerslot->is_empty)
			ExecCopySlot(winstate->first_part_slot, outerslot);
		else
		{
			/* No input rows at all. */
			winstate->partition_spooled = true;
			// With no buffer made and no rows counted, ExecWindowAgg finds position 0 past the end
			// and finishes.
			winstate->more_partitions = false;
			return;
		}
	}

	winstate->buffer = tuplestore_begin_heap(false, false, work_mem);
	// Pointer 0 exists from the start in a new tuple store; the pointers for the window objects
	// are allocated after it.
	winstate->current_ptr = 0;
	// The current-row pointer only moves forward. The flags are set before further pointers are
	// allocated, each of which asks for backward reading itself if it needs it.
	tuplestore_set_eflags(winstate->buffer, 0);

	if (winstate->numaggs > 0)
	{
		WindowObject agg_winobj = winstate->agg_winobj;
		int			readptr_flags = 0;

		/* A moving frame head reads rows back from the mark. */
		if ((winstate->frameOptions & FRAMEOPTION_START_UNBOUNDED_PRECEDING) == 0)
		{
			agg_winobj->markptr = tuplestore_alloc_read_pointer(winstate->buffer, 0);
			readptr_flags |= XFLAG_BACKWARD;
		}
		// With a head fixed at the partition start the aggregates never step back, so this pointer
		// needs no backward flag and there is no mark to maintain.
		agg_winobj->readptr = tuplestore_alloc_read_pointer(winstate->buffer, readptr_flags);
		agg_winobj->markpos = -1;
		agg_winobj->seekpos = -1;
		winstate->aggregatedbase = 0;
		winstate->aggregatedupto = 0;
	}

	for (int i = 0; i < numfuncs; i++)
	{
		WindowFunctionState *perfuncstate = &winstate->perfunc[i];

		if (!perfuncstate->plain_agg)
		{
			WindowObject winobj = perfuncstate->winobj;

			winobj->markptr = tuplestore_alloc_read_pointer(winstate->buffer, 0);
			// A window function may ask for rows in any order down to its mark, hence the backward
			// flag.
			winobj->readptr = tuplestore_alloc_read_pointer(winstate->buffer, XFLAG_BACKWARD);
			// Both positions mean the row last passed, so -1 stands for a pointer before the first
			// row.
			winobj->markpos = -1;
			winobj->seekpos = -1;
		}
	}

	// This row was taken from the child earlier and will not come again, so it is stored before
	// any further reading.
	tuplestore_puttupleslot(winstate->buffer, winstate->first_part_slot);
	winstate->spooled_rows++;
}

/* Reads child rows of the current partition until row pos is in the buffer (or the partition ends). */
void
spool_tuples(WindowAggExec *winstate, int64 pos)
{
	WindowAgg  *node = static_cast<WindowAgg *>(winstate->plan);

	// Nothing is read once the partition's end has been seen. The child has then already delivered
	// the first row of the next partition, and more reading would lose it.
	if (winstate->buffer == nullptr || winstate->partition_spooled)
		return;

	/* Once the buffer is in its file, reading row by row gains nothing: read it all. */
	if (!tuplestore_in_memory(winstate->buffer))
		pos = -1;

	PlanState  *outerPlan = winstate->outer_child;
	// The child and the tuple store may allocate things that outlive the current row, while
	// callers often run in per-row memory.
	MemoryContext oldcontext = SwitchToMemoryContext(winstate->state->query_memory);

	// Position -1 asks for the whole partition. Otherwise the loop stops as soon as the row
	// exists: for position 4 it runs until five rows are stored.
	while (winstate->spooled_rows <= pos || pos == -1)
	{
		TupleTableSlot *outerslot = ExecProcNode(outerPlan);

		if (outerslot == nullptr || outerslot->is_empty)
		{
			winstate->partition_spooled = true;
			winstate->more_partitions = false;
			break;
		}

		if (node->partNumCols > 0)
		{
			// Every row is compared with the partition's first row. As the input is sorted by
			// these columns, the first mismatch ends the partition.
			if (!execTuplesMatch(winstate->first_part_slot, outerslot, node->partNumCols, node->partColIdx,
								 winstate->partEqfunctions, vq_per_tuple_memory(winstate->tmpcontext)))
			{
				/* The first row of the next partition. */
				ExecCopySlot(winstate->first_part_slot, outerslot);
				// Finding the next partition's first row also proves that this one is complete, so
				// both flags are set together.
				winstate->partition_spooled = true;
				winstate->more_partitions = true;
				break;
			}
		}

		tuplestore_puttupleslot(winstate->buffer, outerslot);
		winstate->spooled_rows++;
	}

	SwitchToMemoryContext(oldcontext);
}

void
release_partition(WindowAggExec *winstate)
{
	// The local memory of the window functions lives in partcontext, so the pointers are cleared
	// before the reset; each function then gets fresh zeroed memory in the next partition.
	for (int i = 0; i < winstate->numfuncs; i++)
	{
		WindowFunctionState *perfuncstate = &winstate->perfunc[i];

		if (!perfuncstate->plain_agg)
			perfuncstate->winobj->localmem = nullptr;
	}

	MemoryContextResetAndDeleteChildren(winstate->partcontext);
	MemoryContextResetAndDeleteChildren(winstate->aggcontext);

	if (winstate->buffer != nullptr)
		tuplestore_end(winstate->buffer);
	// A null buffer is the signal by which ExecWindowAgg knows that a partition has yet to begin.
	winstate->buffer = nullptr;
	winstate->partition_spooled = false;
}

/* Whether rows at pos1 and pos2 (in their slots) are equal on the ordering columns. */
bool
are_peers(WindowAggExec *winstate, TupleTableSlot *slot1, TupleTableSlot *slot2)
{
	WindowAgg  *node = static_cast<WindowAgg *>(winstate->plan);

	// Without ordering columns no row can be told from another, so the whole partition is one peer
	// group; ordEqfunctions is not prepared in that case either.
	if (node->ordNumCols == 0)
		return true;
	return execTuplesMatch(slot1, slot2, node->ordNumCols, node->ordColIdx, winstate->ordEqfunctions,
						   vq_per_tuple_memory(winstate->tmpcontext));
}

int64
offset_value(Datum value)
{
	return DatumGetInt64(value);
}

/* The row a frame bound of n PRECEDING or FOLLOWING names (ROWS mode only), before clamping. */
int64
rows_offset_position(WindowAggExec *winstate, Datum offset_datum, bool preceding)
{
	if (!frame_is_rows(winstate))
		value_offset_not_implemented();

	const int64 offset = offset_value(offset_datum);

	// At position 5, 2 PRECEDING names row 3 and 2 FOLLOWING row 7. At position 1, 2 PRECEDING
	// gives -1, which the callers that need a real row clamp.
	return winstate->currentpos + (preceding ? -offset : offset);
}

/*
 * Whether the row at pos (in slot) lies beyond one bound of the frame: before
 * its start when is_start, else after its end.  A CURRENT ROW bound in RANGE
 * mode takes in the current row's peers; an UNBOUNDED bound excludes nothing.
 */
bool
beyond_frame_bound(WindowAggExec *winstate, int64 pos, TupleTableSlot *slot, bool is_start)
{
	const int	frameOptions = winstate->frameOptions;
	// The start and end option bits are picked here so that the tests below can serve both bounds.
	const int	current_row = is_start ? FRAMEOPTION_START_CURRENT_ROW : FRAMEOPTION_END_CURRENT_ROW;
	const int	preceding = is_start ? FRAMEOPTION_START_VALUE_PRECEDING : FRAMEOPTION_END_VALUE_PRECEDING;
	const int	following = is_start ? FRAMEOPTION_START_VALUE_FOLLOWING : FRAMEOPTION_END_VALUE_FOLLOWING;
	auto		beyond = [is_start](int64 p, int64 bound) { return is_start ? p < bound : p > bound; };

	// The cheap position test comes first, so rows are compared only when they lie on the outer
	// side of the current row, where being a peer can still save them.
	if ((frameOptions & current_row) != 0)
		return beyond(pos, winstate->currentpos) &&
			(frame_is_rows(winstate) || !are_peers(winstate, slot, winstate->scan_slot));
	if ((frameOptions & (preceding | following)) != 0)
		return beyond(pos, rows_offset_position(winstate,
												is_start ? winstate->startOffsetValue : winstate->endOffsetValue,
												(frameOptions & preceding) != 0));
	return false;
}

bool
row_is_in_frame(WindowAggExec *winstate, int64 pos, TupleTableSlot *slot)
{
	// Both tests are needed, since a row may satisfy one bound and fail the other; in an empty
	// frame each row fails at least one.
	return !beyond_frame_bound(winstate, pos, slot, true) && !beyond_frame_bound(winstate, pos, slot, false);
}

void
update_frameheadpos(WindowObject winobj, TupleTableSlot *slot)
{
	WindowAggExec *winstate = winobj->winstate;
	WindowAgg  *node = static_cast<WindowAgg *>(winstate->plan);
	const int	frameOptions = winstate->frameOptions;

	// The position is worked out at most once per current row, whichever window object asks first.
	// ExecWindowAgg clears the flag when it moves on.
	if (winstate->framehead_valid)
		return;

	if ((frameOptions & FRAMEOPTION_START_UNBOUNDED_PRECEDING) != 0)
		winstate->frameheadpos = 0;
	else if ((frameOptions & FRAMEOPTION_START_CURRENT_ROW) != 0)
	{
		if (frame_is_rows(winstate))
			winstate->frameheadpos = winstate->currentpos;
		else if (node->ordNumCols == 0)
			winstate->frameheadpos = 0;
		else
		{
			/* Back over the current row's peers, no further than the previous head. */
			int64		fhprev = winstate->currentpos - 1;

			for (;;)
			{
				// Within a partition the head never moves back, so the head of the row before is a
				// lower limit. It also keeps the search from reading rows before the mark, which
				// may have been freed.
				if (fhprev < winstate->frameheadpos)
					break;
				if (!window_gettupleslot(winobj, fhprev, slot))
					break;
				if (!are_peers(winstate, slot, winstate->scan_slot))
					break;
				fhprev--;
			}
			// With values 1, 2, 2 and the last row current, the search passes row 1, stops at row
			// 0 and sets the head to 1.
			if (fhprev >= winstate->frameheadpos)
				winstate->frameheadpos = fhprev + 1;
			ExecClearTuple(slot);
		}
	}
	else if ((frameOptions & (FRAMEOPTION_START_VALUE_PRECEDING | FRAMEOPTION_START_VALUE_FOLLOWING)) != 0)
	{
		winstate->frameheadpos = rows_offset_position(winstate, winstate->startOffsetValue,
													   (frameOptions & FRAMEOPTION_START_VALUE_PRECEDING) != 0);
		if (winstate->frameheadpos < 0)
			winstate->frameheadpos = 0;
		else if (winstate->frameheadpos > winstate->currentpos)
		{
			/* A head beyond the partition's end stops at the end. */
			spool_tuples(winstate, winstate->frameheadpos - 1);
			// In a partition of five rows, 3 FOLLOWING at position 3 gives 6, which becomes 5. No
			// row has that position, so the frame is empty.
			if (winstate->frameheadpos > winstate->spooled_rows)
				winstate->frameheadpos = winstate->spooled_rows;
		}
	}
	else
		elog(ERROR, "unrecognized frame option state: 0x%x", static_cast<unsigned>(frameOptions));

	winstate->framehead_valid = true;
}

void
update_frametailpos(WindowObject winobj, TupleTableSlot *slot)
{
	WindowAggExec *winstate = winobj->winstate;
	WindowAgg  *node = static_cast<WindowAgg *>(winstate->plan);
	const int	frameOptions = winstate->frameOptions;

	if (winstate->frametail_valid)
		return;

	if ((frameOptions & FRAMEOPTION_END_UNBOUNDED_FOLLOWING) != 0 ||
		((frameOptions & FRAMEOPTION_END_CURRENT_ROW) != 0 && !frame_is_rows(winstate) && node->ordNumCols == 0))
	{
		// The last position is known only when the whole partition has been read, so such a frame
		// gives up reading the child bit by bit.
		spool_tuples(winstate, -1);
		winstate->frametailpos = winstate->spooled_rows - 1;
	}
	else if ((frameOptions & FRAMEOPTION_END_CURRENT_ROW) != 0)
	{
		if (frame_is_rows(winstate))
			winstate->frametailpos = winstate->currentpos;
		else
		{
			/* Forward over the current row's peers. */
			int64		ftnext = std::max(winstate->frametailpos, winstate->currentpos) + 1;

			for (;;)
			{
				if (!window_gettupleslot(winobj, ftnext, slot))
					break;
				if (!are_peers(winstate, slot, winstate->scan_slot))
					break;
				ftnext++;
			}
			// The search stops on the first row that is no peer or does not exist, so the tail is
			// the position before it.
			winstate->frametailpos = ftnext - 1;
			ExecClearTuple(slot);
		}
	}
	else if ((frameOptions & (FRAMEOPTION_END_VALUE_PRECEDING | FRAMEOPTION_END_VALUE_FOLLOWING)) != 0)
	{
		winstate->frametailpos = rows_offset_position(winstate, winstate->endOffsetValue,
													   (frameOptions & FRAMEOPTION_END_VALUE_PRECEDING) != 0);
		// A tail of -1 means an empty frame: at position 1, 3 PRECEDING gives -2, and no row of
		// the partition is inside.
		if (winstate->frametailpos < 0)
			winstate->frametailpos = -1;
		else if (winstate->frametailpos > winstate->currentpos)
		{
			spool_tuples(winstate, winstate->frametailpos);
			// In a partition of five rows, 2 FOLLOWING at position 3 gives 5, which is pulled back
			// to 4, the last row.
			if (winstate->frametailpos >= winstate->spooled_rows)
				winstate->frametailpos = winstate->spooled_rows - 1;
		}
	}
	else
		elog(ERROR, "unrecognized frame option state: 0x%x", static_cast<unsigned>(frameOptions));

	winstate->frametail_valid = true;
}

/* The row at pos of the partition into slot through the object's read pointer; false when there is none. */
bool
window_gettupleslot(WindowObject winobj, int64 pos, TupleTableSlot *slot)
{
	WindowAggExec *winstate = winobj->winstate;

	// This test must come before the spooling, where -1 would be taken as a request for the whole
	// partition.
	if (pos < 0)
		return false;

	spool_tuples(winstate, pos);
	if (pos >= winstate->spooled_rows)
		return false;
	// Rows before the mark may already be trimmed from the store, so asking for one is an error
	// and not merely a missing row.
	if (pos < winobj->markpos)
		elog(ERROR, "cannot fetch row before WindowObject's mark position");

	MemoryContext oldcontext = SwitchToMemoryContext(winstate->state->query_memory);

	// The store has one active pointer at a time and other objects select theirs, so it must be
	// chosen again at each call.
	tuplestore_select_read_pointer(winstate->buffer, winobj->readptr);

	/* A row can only be read again by stepping back onto it. */
	if (winobj->seekpos == pos)
	{
		// With seekpos and pos both 4, the pointer first moves on to 5, and the backward loop then
		// reads row 4 into the slot.
		tuplestore_advance(winstate->buffer, true);
		winobj->seekpos++;
	}
	// At most one of the two loops runs. Each read overwrites the slot, so after the last step it
	// holds exactly the row at pos.
	while (winobj->seekpos > pos)
	{
		if (!tuplestore_gettupleslot(winstate->buffer, false, true, slot))
			elog(ERROR, "unexpected end of tuplestore");
		winobj->seekpos--;
	}
	while (winobj->seekpos < pos)
	{
		if (!tuplestore_gettupleslot(winstate->buffer, true, true, slot))
			elog(ERROR, "unexpected end of tuplestore");
		winobj->seekpos++;
	}

	SwitchToMemoryContext(oldcontext);
	return true;
}

/* The offsets of the frame, evaluated once at the first row. */
Datum
evaluate_frame_offset(WindowAggExec *winstate, ExpressionState *offsetstate, const char *which)
{
	ExprContext *econtext = winstate->expr_context;
	bool		isnull;
	// The offset is evaluated before any row is read, so it cannot depend on the current row.
	Datum		value = ExecEvalExprSwitchContext(offsetstate, econtext, &isnull, nullptr);

	if (isnull)
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("frame %s offset must not be null", which)));

	int16		len;
	bool		byval;

	get_typlenbyval(exprType(reinterpret_cast<Node *>(offsetstate->expr)), &len, &byval);

	MemoryContext oldcontext = SwitchToMemoryContext(winstate->state->query_memory);

	// The value was computed in per-row memory but is used for every row of the scan, so a
	// by-reference value needs a copy that lasts.
	value = datumCopy(value, byval, len);
	SwitchToMemoryContext(oldcontext);

	// Only a ROWS offset is known to be a 64-bit count; in another mode the datum may have a
	// different type and is not looked into.
	if (frame_is_rows(winstate) && offset_value(value) < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("frame %s offset must not be negative", which)));
	return value;
}

}								/* namespace */

/* ---- node operations ---- */

MemoryContext
WindowAggAggregateMemory(const WindowAggExec *winstate)
{
	return winstate->aggcontext;
}

WindowAggExec *
ExecInitWindowAgg(WindowAgg *node, ExecutorState *estate, int32 eflags)
{
	WindowAggExec *winstate = palloc0_object<WindowAggExec>();

	winstate->type = T_WindowAggState;
	winstate->plan = node;
	winstate->state = estate;

	/* The first context serves the per-input-row work, the second the output rows. */
	ExecAssignExprContext(estate, winstate);
	// The next call puts a new context into expr_context, so the first one is saved here or it
	// would be lost.
	winstate->tmpcontext = winstate->expr_context;
	ExecAssignExprContext(estate, winstate);

	// Two contexts are needed because they are emptied at different times: aggregate states
	// whenever the frame head moves, function-local memory only when the partition ends.
	winstate->partcontext = AllocSetContextCreate(CurrentMemoryContext, "WindowAgg_Partition",
												  ALLOCSET_DEFAULT_SIZES);
	winstate->aggcontext = AllocSetContextCreate(CurrentMemoryContext, "WindowAgg_Aggregates",
												 ALLOCSET_DEFAULT_SIZES);

	ExecInitScanTupleSlot(estate, winstate);
	ExecInitResultTupleSlot(estate, winstate);
	winstate->first_part_slot = ExecInitExtraTupleSlot(estate);
	winstate->agg_row_slot = ExecInitExtraTupleSlot(estate);
	winstate->temp_slot_1 = ExecInitExtraTupleSlot(estate);
	winstate->temp_slot_2 = ExecInitExtraTupleSlot(estate);

	winstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->targetlist), winstate));
	Assert(node->qual == NIL);

	// The node reads its child once and forward; rows are read again from the tuple store, so the
	// child need not support moving backward or marking.
	winstate->outer_child = ExecInitNode(node->lefttree, estate, eflags & ~(XFLAG_BACKWARD | XFLAG_MARK));

	ExecAssignScanTypeFromOuterPlan(winstate);
	TupleDesc	scanDesc = ExecGetScanType(winstate);

	// All these slots hold whole child rows, so they share the child's row type.
	ExecSetSlotDescriptor(winstate->first_part_slot, scanDesc);
	ExecSetSlotDescriptor(winstate->agg_row_slot, scanDesc);
	ExecSetSlotDescriptor(winstate->temp_slot_1, scanDesc);
	ExecSetSlotDescriptor(winstate->temp_slot_2, scanDesc);

	ExecAssignResultTypeFromTL(winstate);
	ExecAssignProjectionInfo(winstate, nullptr);

	if (node->partNumCols > 0)
		winstate->partEqfunctions = execTuplesMatchPrepare(node->partNumCols, node->partOperations);
	if (node->ordNumCols > 0)
		winstate->ordEqfunctions = execTuplesMatchPrepare(node->ordNumCols, node->ordOperations);

	// The calls are collected while the target list is initialized, so the count is taken only
	// after that.
	const int	numcalls = list_length(winstate->funcs);
	ExprContext *econtext = winstate->expr_context;

	// At least one element is allocated, so the arrays exist even if the target list turns out to
	// hold no window function. Duplicate calls leave some entries unused.
	econtext->agg_values = palloc0_array<Datum>(std::max(numcalls, 1));
	econtext->agg_nulls = palloc0_array<bool>(std::max(numcalls, 1));

	winstate->perfunc = palloc0_array<WindowFunctionState>(std::max(numcalls, 1));
	winstate->peragg = palloc0_array<WindowAggregateState>(std::max(numcalls, 1));

	int			wfuncno = -1;
	int			aggno = -1;

	for (ListElement *l = list_head(winstate->funcs); l != nullptr; l = lnext(l))
	{
		auto	   *wfuncstate = static_cast<WindowFuncExprState *>(lfirst(l));
		auto	   *wfunc = reinterpret_cast<WindowFunc *>(wfuncstate->expr);

		// One node serves one window clause; a call from another clause would be computed over the
		// wrong partitions and order.
		if (wfunc->winref != node->winref)
			elog(ERROR, "WindowFunc with winref %u assigned to WindowAgg with winref %u", wfunc->winref,
				 node->winref);

		/* An equal call without volatile functions shares the earlier one's value. */
		int			i;

		for (i = 0; i <= wfuncno; i++)
		{
			if (equal(wfunc, winstate->perfunc[i].wfunc) &&
				!contain_volatile_functions(reinterpret_cast<Node *>(wfunc)))
				break;
		}
		// For calls A, B, A the third finds index 0 and adds no entry, so A runs once per row and
		// both places in the target list read the same value.
		if (i <= wfuncno)
		{
			wfuncstate->wfunc_index = i;
			continue;
		}

		wfuncno++;
		wfuncstate->wfunc_index = wfuncno;

		// The user running the query needs the right on the function itself; for an aggregate's
		// support functions the aggregate's owner is checked instead.
		check_execute_right(wfunc->winfnoid, GetUserId());

		WindowFunctionState *perfuncstate = &winstate->perfunc[wfuncno];

		perfuncstate->wfuncstate = wfuncstate;
		perfuncstate->wfunc = wfunc;
		perfuncstate->numArguments = list_length(wfuncstate->args);
		fmgr_info_cxt(wfunc->winfnoid, &perfuncstate->flinfo, estate->query_memory);
		perfuncstate->flinfo.fn_expr = reinterpret_cast<Node *>(wfunc);
		perfuncstate->winCollation = wfunc->inputcollid;
		get_typlenbyval(wfunc->wintype, &perfuncstate->resulttypeLen, &perfuncstate->resulttypeByVal);
		perfuncstate->plain_agg = wfunc->winagg;
		if (wfunc->winagg)
		{
			aggno++;
			perfuncstate->aggno = aggno;
			WindowAggregateState *peraggstate = &winstate->peragg[aggno];

			peraggstate->wfuncno = wfuncno;
			initialize_peragg(winstate, wfunc, peraggstate);
		}
		else
			perfuncstate->winobj = make_window_object(winstate, wfuncstate->args);
	}

	// Both counters hold the last index used, so one is added; shared calls are not counted.
	winstate->numfuncs = wfuncno + 1;
	winstate->numaggs = aggno + 1;
	if (winstate->numaggs > 0)
		winstate->agg_winobj = make_window_object(winstate, NIL);

	winstate->frameOptions = node->frameOptions;
	winstate->startOffset = ExecInitExpr(reinterpret_cast<Expr *>(node->startOffset), winstate);
	winstate->endOffset = ExecInitExpr(reinterpret_cast<Expr *>(node->endOffset), winstate);
	winstate->all_first = true;
	winstate->partition_spooled = false;
	winstate->more_partitions = false;
	return winstate;
}

TupleTableSlot *
ExecWindowAgg(WindowAggExec *winstate)
{
	// Without this test a further call would find no buffer and start again from the row left in
	// first_part_slot.
	if (winstate->all_done)
		return nullptr;

	// A set-returning call in the target list can give several rows for one input row. They are
	// all delivered before the position moves, while the window function values are still in
	// place.
	if (winstate->more_from_tlist)
	{
		SetProgress progress;
		TupleTableSlot *result = ExecProject(winstate->projection, &progress);

		if (progress == SET_MORE)
			return result;
		winstate->more_from_tlist = false;
	}

	if (winstate->all_first)
	{
		const int	frameOptions = winstate->frameOptions;

		// Offsets are evaluated at the first fetch, not at startup, and again after a rescan, when
		// parameters may have changed.
		if ((frameOptions & (FRAMEOPTION_START_VALUE_PRECEDING | FRAMEOPTION_START_VALUE_FOLLOWING)) != 0)
			winstate->startOffsetValue = evaluate_frame_offset(winstate, winstate->startOffset, "starting");
		if ((frameOptions & (FRAMEOPTION_END_VALUE_PRECEDING | FRAMEOPTION_END_VALUE_FOLLOWING)) != 0)
			winstate->endOffsetValue = evaluate_frame_offset(winstate, winstate->endOffset, "ending");
		winstate->all_first = false;
	}

	ExprContext *econtext = winstate->expr_context;

	for (;;)
	{
		// The buffer is missing at the very first fetch; afterwards it stays until the partition's
		// rows are used up.
		if (winstate->buffer == nullptr)
			begin_partition(winstate);
		else
		{
			// The frame bounds belong to one current row, so both are marked stale together with
			// the move.
			winstate->currentpos++;
			winstate->framehead_valid = false;
			winstate->frametail_valid = false;
		}

		spool_tuples(winstate, winstate->currentpos);

		// The position alone does not tell that the partition is over; it must also be known that
		// no more rows can come.
		if (winstate->partition_spooled && winstate->currentpos >= winstate->spooled_rows)
		{
			release_partition(winstate);
			// The flag survives release_partition, which is what allows it to be tested here. The
			// new partition starts with its first row already stored, so the read below finds it.
			if (winstate->more_partitions)
				begin_partition(winstate);
			else
			{
				winstate->all_done = true;
				return nullptr;
			}
		}

		// This frees the previous output row's function results, so it must follow the projection
		// of any rows still owed from them.
		vq_reset_per_tuple_memory(econtext);

		// Window functions and aggregates leave their own pointers selected. This pointer advances
		// one row per round, in step with currentpos.
		tuplestore_select_read_pointer(winstate->buffer, winstate->current_ptr);
		if (!tuplestore_gettupleslot(winstate->buffer, true, true, winstate->scan_slot))
			elog(ERROR, "unexpected end of tuplestore");

		// The loop is skipped when all calls are plain aggregates, which are evaluated together
		// further down.
		if (winstate->numfuncs > winstate->numaggs)
		{
			for (int i = 0; i < winstate->numfuncs; i++)
			{
				WindowFunctionState *perfuncstate = &winstate->perfunc[i];

				if (perfuncstate->plain_agg)
					continue;
				eval_windowfunction(winstate, perfuncstate, &econtext->agg_values[i], &econtext->agg_nulls[i]);
			}
		}

		if (winstate->numaggs > 0)
			eval_windowaggregates(winstate);

		/* Rows behind every pointer are needed no more. */
		tuplestore_trim(winstate->buffer);

		// Argument evaluation leaves other rows here, so the current row is put in place only
		// after all functions have run.
		econtext->outer_tuple = winstate->scan_slot;

		SetProgress progress;
		TupleTableSlot *result = ExecProject(winstate->projection, &progress);

		// A set-returning call that yields no rows drops this input row, and the loop goes on to
		// the next one.
		if (progress != SET_END)
		{
			winstate->more_from_tlist = progress == SET_MORE;
			return result;
		}
	}
}

void
ExecEndWindowAgg(WindowAggExec *node)
{
	// Comes before perfunc is freed, because it walks that array to clear the window objects.
	release_partition(node);

	pfree(node->perfunc);
	pfree(node->peragg);
	node->perfunc = nullptr;
	node->peragg = nullptr;

	ExecClearTuple(node->scan_slot);
	ExecClearTuple(node->first_part_slot);
	ExecClearTuple(node->agg_row_slot);
	ExecClearTuple(node->temp_slot_1);
	ExecClearTuple(node->temp_slot_2);

	// Only the output context is reachable through expr_context, so the per-input-row context has
	// to be freed by name.
	FreeExprContext(node->tmpcontext, true);
	ExecFreeExprContext(node);

	MemoryContextDelete(node->partcontext);
	MemoryContextDelete(node->aggcontext);

	ExecEndNode(node->outer_child);
}

void
ExecReScanWindowAgg(WindowAggExec *node)
{
	ExprContext *econtext = node->expr_context;

	node->all_done = false;
	node->more_from_tlist = false;
	// Makes the next fetch evaluate the frame offsets again.
	node->all_first = true;

	release_partition(node);

	ExecClearTuple(node->scan_slot);
	// Must be emptied, or begin_partition would take the old scan's row as the first row of the
	// new one.
	ExecClearTuple(node->first_part_slot);
	ExecClearTuple(node->agg_row_slot);
	ExecClearTuple(node->temp_slot_1);
	ExecClearTuple(node->temp_slot_2);

	// The same size as was allocated at startup, which counts duplicate calls too and is at least
	// one.
	const int	numcalls = std::max(list_length(node->funcs), 1);

	memset(econtext->agg_values, 0, sizeof(Datum) * numcalls);
	memset(econtext->agg_nulls, 0, sizeof(bool) * numcalls);

	// A child whose parameters have changed is not rescanned from here.
	if (node->outer_child != nullptr && node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}

/* ---- the window-function interface ---- */

void *
WinGetPartitionLocalMemory(WindowObject winobj, Size sz)
{
	Assert(WindowObjectIsValid(winobj));
	// Allocated and zeroed at the first request in each partition. Later requests return the same
	// block whatever size they name, so a function must ask for its full size at once.
	if (winobj->localmem == nullptr)
		winobj->localmem = MemoryContextAllocZero(winobj->winstate->partcontext, sz);
	return winobj->localmem;
}

int64
WinGetCurrentPosition(WindowObject winobj)
{
	Assert(WindowObjectIsValid(winobj));
	return winobj->winstate->currentpos;
}

int64
WinGetPartitionRowCount(WindowObject winobj)
{
	Assert(WindowObjectIsValid(winobj));
	// The count is final only when the partition has been read to its end, so calling this buffers
	// every row of it.
	spool_tuples(winobj->winstate, -1);
	return winobj->winstate->spooled_rows;
}

void
WinSetMarkPosition(WindowObject winobj, int64 markpos)
{
	Assert(WindowObjectIsValid(winobj));
	WindowAggExec *winstate = winobj->winstate;

	// Rows behind the old mark may be gone, so a mark can stay or advance but never return.
	if (markpos < winobj->markpos)
		elog(ERROR, "cannot move WindowObject's mark position backward");

	tuplestore_select_read_pointer(winstate->buffer, winobj->markptr);
	// From -1 to mark 3 takes four steps. Rows behind the mark can be trimmed once no other
	// pointer needs them.
	for (; winobj->markpos < markpos; winobj->markpos++)
		(void) tuplestore_advance(winstate->buffer, true);

	tuplestore_select_read_pointer(winstate->buffer, winobj->readptr);
	// The read pointer is brought along if it lags, since left behind it would hold back the trim;
	// a read pointer already beyond the mark stays.
	for (; winobj->seekpos < markpos; winobj->seekpos++)
		(void) tuplestore_advance(winstate->buffer, true);
}

bool
WinRowsArePeers(WindowObject winobj, int64 pos1, int64 pos2)
{
	Assert(WindowObjectIsValid(winobj));
	WindowAggExec *winstate = winobj->winstate;
	WindowAgg  *node = static_cast<WindowAgg *>(winstate->plan);

	/* Without ordering columns every row is a peer of every other. */
	if (node->ordNumCols == 0)
		return true;

	// Two slots are needed because both rows must be present at once for the comparison.
	TupleTableSlot *slot1 = winstate->temp_slot_1;
	TupleTableSlot *slot2 = winstate->temp_slot_2;

	if (!window_gettupleslot(winobj, pos1, slot1))
		elog(ERROR, "specified position is out of window: %lld", static_cast<long long>(pos1));
	if (!window_gettupleslot(winobj, pos2, slot2))
		elog(ERROR, "specified position is out of window: %lld", static_cast<long long>(pos2));

	bool		res = are_peers(winstate, slot1, slot2);

	ExecClearTuple(slot1);
	ExecClearTuple(slot2);
	return res;
}

namespace
{

/* Argument argno evaluated with the row in slot as the outer row. */
Datum
eval_argument_on(WindowObject winobj, int argno, TupleTableSlot *slot, bool *isnull)
{
	ExprContext *econtext = winobj->winstate->expr_context;

	// This replaces the outer row of the output context, so whoever needs the current row there
	// must set it again.
	econtext->outer_tuple = slot;
	return ExecEvalExpr(static_cast<ExpressionState *>(list_nth(winobj->argstates, argno)), econtext, isnull,
						nullptr);
}

Datum
argument_out_of_reach(bool *isnull, bool *isout)
{
	*isnull = true;
	// The caller may pass null when it does not care whether the row was missing or the argument
	// was null.
	if (isout != nullptr)
		*isout = true;
	return 0;
}

[[noreturn]] void
unrecognized_seek_type(int seektype)
{
	elog(ERROR, "unrecognized window seek type: %d", seektype);
	__builtin_unreachable();
}

}								/* namespace */

Datum
WinGetFuncArgInPartition(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark, bool *isnull,
						 bool *isout)
{
	Assert(WindowObjectIsValid(winobj));
	WindowAggExec *winstate = winobj->winstate;
	int64		abs_pos;

	switch (seektype)
	{
		case WINPOS_CURRENT:
			abs_pos = winstate->currentpos + relpos;
			break;
		case WINPOS_HEAD:
			// Head positions count from 0, so relpos 0 is the partition's first row.
			abs_pos = relpos;
			break;
		case WINPOS_TAIL:
			spool_tuples(winstate, -1);
			// In a partition of ten rows, relpos 0 gives position 9 and -1 gives 8.
			abs_pos = winstate->spooled_rows - 1 + relpos;
			break;
		default:
			unrecognized_seek_type(seektype);
	}

	TupleTableSlot *slot = winstate->temp_slot_1;

	// At the first row, a request for the row one before the current gives -1 and ends here, with
	// a null result.
	if (!window_gettupleslot(winobj, abs_pos, slot))
		return argument_out_of_reach(isnull, isout);

	if (isout != nullptr)
		*isout = false;
	if (set_mark)
		WinSetMarkPosition(winobj, abs_pos);
	return eval_argument_on(winobj, argno, slot, isnull);
}

Datum
WinGetFuncArgInFrame(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark, bool *isnull,
					 bool *isout)
{
	Assert(WindowObjectIsValid(winobj));
	WindowAggExec *winstate = winobj->winstate;
	TupleTableSlot *slot = winstate->temp_slot_1;
	int64		abs_pos;

	switch (seektype)
	{
		case WINPOS_CURRENT:
			abs_pos = winstate->currentpos + relpos;
			break;
		case WINPOS_HEAD:
			// The slot is only working space for the search; the row asked for is read into it
			// afterwards.
			update_frameheadpos(winobj, slot);
			abs_pos = winstate->frameheadpos + relpos;
			break;
		case WINPOS_TAIL:
			update_frametailpos(winobj, slot);
			// For an empty frame with tail -1, relpos 0 gives -1 and so no row.
			abs_pos = winstate->frametailpos + relpos;
			break;
		default:
			unrecognized_seek_type(seektype);
	}

	// A row may exist in the partition and still lie outside the frame, for instance when relpos
	// leads past the tail, so both tests are needed.
	if (!window_gettupleslot(winobj, abs_pos, slot) || !row_is_in_frame(winstate, abs_pos, slot))
		return argument_out_of_reach(isnull, isout);

	if (isout != nullptr)
		*isout = false;
	if (set_mark)
	{
		int64		mark_pos = abs_pos;

		/*
		 * The search for the head of a RANGE frame reads rows back to the
		 * previous head: the mark may not pass it.
		 */
		if (!frame_is_rows(winstate) && (winstate->frameOptions & FRAMEOPTION_START_UNBOUNDED_PRECEDING) == 0)
		{
			// The second temporary slot is used because the first still holds the row whose
			// argument is evaluated at the end.
			update_frameheadpos(winobj, winstate->temp_slot_2);
			if (winstate->frameheadpos < mark_pos)
				mark_pos = winstate->frameheadpos;
		}
		WinSetMarkPosition(winobj, mark_pos);
	}
	return eval_argument_on(winobj, argno, slot, isnull);
}

Datum
WinGetFuncArgCurrent(WindowObject winobj, int argno, bool *isnull)
{
	Assert(WindowObjectIsValid(winobj));
	// The current row is already in scan_slot, so neither the tuple store nor the object's read
	// position is touched.
	return eval_argument_on(winobj, argno, winobj->winstate->scan_slot, isnull);
}
