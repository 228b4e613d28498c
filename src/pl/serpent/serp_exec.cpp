/*
 * serp_exec.cpp
 *	  Running a compiled procedure: the arguments (or TD for a trigger) go to
 *	  Python, the call expression is evaluated, and its result becomes the
 *	  function's value, one value per call for set-returning functions, or
 *	  the trigger's row decision.  Explicit subtransactions the procedure
 *	  left open are rolled back on every exit.
 */
#include "serp.h"

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/setresult.h"
#include "executor/spi.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/typcache.h"

#include <cstring>
#include <strings.h>

namespace
{

// Pops frames until explicit_subtransactions is back to the length the caller noted. With one open
// at entry and three now, two rounds run and the caller's own subtransaction stays open.
void
serp_abort_open_subtransactions(int save_subxact_level)
{
	while (list_length(explicit_subtransactions) > save_subxact_level)
	{
		ereport(WARNING, (errmsg("forcibly aborting a subtransaction that has not been exited")));
		RollbackAndReleaseCurrentSubTransaction();
		SPI_restore_connection();

		// The newest frame is at the head of the list. It is read before its cell goes, and freed
		// last, because the memory context and resource owner to return to are stored in it.
		auto	   *subtransactiondata = static_cast<SerpSubtransactionFrame *>(lfirst(list_head(explicit_subtransactions)));

		explicit_subtransactions = list_delete_first(explicit_subtransactions);
		SwitchToMemoryContext(subtransactiondata->oldcontext);
		CurrentResourceOwner = subtransactiondata->oldowner;
		Serp_free(subtransactiondata);
	}
}

/* Reports the pending Python exception (an interrupt's as the server's own error). */
[[noreturn]] void
serp_report_python_error(void)
{
	Serp_elog_error(nullptr);
}

// Runs the compiled code with vargs bound to the global named by kargs ("args" or "TD"). Returns a
// new reference that the caller must release; a Python exception leaves as a server error, never
// as a null result.
PyObject *
serp_procedure_run(SerpProcedureRecord *proc, const char *kargs, PyObject *vargs)
{
	// Noted before any Python code runs, so that a nested call rolls back what its own code opened
	// and leaves alone the subtransactions of the procedure that called it.
	const int	save_subxact_level = list_length(explicit_subtransactions);
	PyObject   *rv = nullptr;

	// The dictionary takes its own reference: the caller still owns vargs and must release it.
	PyDict_SetItemString(proc->globals, kargs, vargs);
	VQ_TRY();
	{
		SerpPythonSection python;

		rv = PyEval_EvalCode(proc->code, proc->globals, proc->globals);
	}
	VQ_CATCH();
	{
		serp_abort_open_subtransactions(save_subxact_level);
		vq_re_throw();
	}
	VQ_END_TRY();
	// Comes before the test of rv, because reporting the Python error does not return and would
	// leave the subtransactions open.
	serp_abort_open_subtransactions(save_subxact_level);
	if (rv == nullptr)
		serp_report_python_error();
	/* The code caught the interrupt's KeyboardInterrupt itself: the interrupt still holds. */
	Serp_interrupt_after_python(rv);
	return rv;
}

// Removes the named arguments from the procedure's globals. A plain function does this right after
// its code has run, a set-returning one when its iterator is exhausted, since a generator may
// still read the names between calls.
void
serp_function_drop_arg_names(SerpProcedureRecord *proc)
{
	if (proc->argnames == nullptr)
		return;
	for (int i = 0; i < proc->nargs; i++)
		if (proc->argnames[i] != nullptr)
		{
			// The code may have deleted the name itself. The KeyError this gives is cleared, so
			// that it is not taken for a failure of the next Python call.
			if (PyDict_DelItemString(proc->globals, proc->argnames[i]) < 0)
				PyErr_Clear();
		}
}

// Builds the "args" list and also binds each named argument as a global of the procedure. Returns
// a new reference; SQL nulls arrive in Python as None.
PyObject *
serp_function_build_args(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc)
{
	PyObject   *args = nullptr;
	PyObject   *arg = nullptr;

	VQ_TRY();
	{
		args = PyList_New(proc->nargs);
		if (args == nullptr)
			Serp_elog_error("could not create the argument list");
		for (int i = 0; i < proc->nargs; i++)
		{
			if (proc->args[i].is_rowtype > 0)
			{
				if (fcinfo->argnull[i])
					arg = nullptr;
				else
				{
					auto	   *td = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(fcinfo->arg[i]));
					TupleDesc	tupdesc = lookup_rowtype_tupdesc(td->t_choice.t_datum.datum_typeid,
																 td->t_choice.t_datum.datum_typmod);
					// A composite argument is a bare datum, while the row converter wants a tuple.
					// This header on the stack points at the datum without copying it, and has no
					// row position or table because the value was not read from one.
					HeapTupleData tmptup;

					if (proc->args[i].is_rowtype != SERP_ROW_READY)
						Serp_input_tuple_funcs(&proc->args[i], tupdesc);
					tmptup.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(td));
					tmptup.t_data = td;
					ItemPointerSetInvalid(&tmptup.t_self);
					tmptup.t_tableOid = InvalidOid;
					arg = SerpDict_FromTuple(&proc->args[i], &tmptup, tupdesc);
					// A negative count marks a descriptor that is not reference counted; only a
					// counted one is released here.
					if (tupdesc->tdrefcount >= 0)
						DecrTupleDescRefCount(tupdesc);
				}
			}
			else if (fcinfo->argnull[i])
				arg = nullptr;
			else
				arg = proc->args[i].in_d.func(&proc->args[i].in_d, fcinfo->arg[i]);

			if (arg == nullptr)
			{
				PyErr_Clear();
				// PyList_SetItem takes over a reference, so None needs one of its own before it
				// goes into the list.
				Py_INCREF(Py_None);
				arg = Py_None;
			}
			if (PyList_SetItem(args, i, arg) == -1)
				Serp_elog_error("PyList_SetItem() failed, while setting up arguments");
			if (proc->argnames != nullptr && proc->argnames[i] != nullptr &&
				PyDict_SetItemString(proc->globals, proc->argnames[i], arg) == -1)
				Serp_elog_error("PyDict_SetItemString() failed, while setting up arguments");
			// The list owns the reference now. Were arg left set, the catch block would drop it a
			// second time when a later argument fails.
			arg = nullptr;
		}

		// For a function declared to return record the columns are known only from the calling
		// query, so the output converters are set up here, at call time, and not from the declared
		// type alone.
		if (proc->result.out_d.typoid == type_oid::record)
		{
			TupleDesc	desc;

			if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("function returning record called in context that cannot accept type record")));
			Serp_output_record_funcs(&proc->result, desc);
		}
	}
	VQ_CATCH();
	{
		Py_XDECREF(arg);
		Py_XDECREF(args);
		vq_re_throw();
	}
	VQ_END_TRY();
	return args;
}

void
serp_return_value_callback(void *)
{
	SerpExecFrame *exec_ctx = Serp_current_execution_context();

	if (exec_ctx->curr_proc != nullptr && exec_ctx->curr_proc->proname != nullptr)
		errcontext("while creating return value");
}

void
serp_trigger_row_callback(void *)
{
	errcontext("while modifying trigger row");
}

// Closes the SPI connection and marks the context, which makes Serp_spi_refuses_call turn down
// queries from Python code that runs during the result's conversion. Call it once per handler
// call, after the procedure's code and before the result is built.
void
serp_finish_spi(void)
{
	if (SPI_finish() != SPI_OK_FINISH)
		elog(ERROR, "SPI_finish failed");
	Serp_current_execution_context()->spi_finished = true;
}

// Returns a new reference in both cases, as PyList_SetItem needs for the trigger's argument list.
PyObject *
serp_str_or_none(const char *s)
{
	if (s == nullptr)
		Py_RETURN_NONE;
	return SerpUnicode_FromString(s);
}

// Builds the TD dictionary and sets *rv to the row that stands if the procedure asks for no
// change: the inserted or deleted row, the new row of an update, or null for a statement-level
// trigger.
PyObject *
serp_trigger_build_args(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc, HeapTuple *rv)
{
	auto	   *tdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);
	PyObject   *pltdata = PyDict_New();

	if (pltdata == nullptr)
		Serp_elog_error("could not create new dictionary while building trigger arguments");

	VQ_TRY();
	{
		TupleDesc	desc = RelationGetDescr(tdata->relation);
		PyObject   *v;

		v = SerpUnicode_FromString(tdata->trigger->name);
		// PyDict_SetItemString adds its own reference instead of taking ours, so each value here
		// is released right after it is stored.
		PyDict_SetItemString(pltdata, "name", v);
		Py_XDECREF(v);

		char	   *relid = DatumGetCString(DirectFunctionCall1(oidout,
																ObjectIdGetDatum(RelationGetRelid(tdata->relation))));

		v = SerpUnicode_FromString(relid);
		PyDict_SetItemString(pltdata, "relid", v);
		Py_XDECREF(v);
		pfree(relid);

		char	   *stroid = SPI_getrelname(tdata->relation);

		v = SerpUnicode_FromString(stroid);
		PyDict_SetItemString(pltdata, "table_name", v);
		Py_XDECREF(v);
		pfree(stroid);
		stroid = SPI_getnspname(tdata->relation);
		v = SerpUnicode_FromString(stroid);
		PyDict_SetItemString(pltdata, "table_schema", v);
		Py_XDECREF(v);
		pfree(stroid);

		const uint32 event = tdata->event;
		const char *when;

		// AFTER has no bit of its own: it is the case where all timing bits are zero, hence the
		// comparison with 0 between the other two.
		if ((event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_BEFORE)
			when = "BEFORE";
		else if ((event & TRIGGER_EVENT_TIMINGMASK) == 0)
			when = "AFTER";
		else if ((event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_INSTEAD)
			when = "INSTEAD OF";
		else
		{
			elog(ERROR, "unrecognized WHEN tg_event: %u", event);
			__builtin_unreachable();
		}
		v = SerpUnicode_FromString(when);
		PyDict_SetItemString(pltdata, "when", v);
		Py_XDECREF(v);

		const uint32 op = event & TRIGGER_EVENT_OPMASK;
		// TRUNCATE is the fallback name for any other operation. At row level such an event is
		// refused further down, so the name reaches Python only from a statement-level trigger.
		const char *opname = op == TRIGGER_EVENT_INSERT ? "INSERT" : op == TRIGGER_EVENT_DELETE ? "DELETE"
			: op == TRIGGER_EVENT_UPDATE ? "UPDATE" : "TRUNCATE";

		if ((event & TRIGGER_EVENT_ROW) != 0)
		{
			v = SerpUnicode_FromString("ROW");
			PyDict_SetItemString(pltdata, "level", v);
			Py_XDECREF(v);

			PyObject   *row;

			if (op == TRIGGER_EVENT_INSERT)
			{
				// The side that does not exist for the operation is set to None, not left out, so
				// TD["old"] and TD["new"] can be read in every trigger without a KeyError.
				PyDict_SetItemString(pltdata, "old", Py_None);
				row = SerpDict_FromTuple(&proc->result, tdata->trigger_tuple, desc);
				PyDict_SetItemString(pltdata, "new", row);
				Py_DECREF(row);
				*rv = tdata->trigger_tuple;
			}
			else if (op == TRIGGER_EVENT_DELETE)
			{
				PyDict_SetItemString(pltdata, "new", Py_None);
				row = SerpDict_FromTuple(&proc->result, tdata->trigger_tuple, desc);
				PyDict_SetItemString(pltdata, "old", row);
				Py_DECREF(row);
				*rv = tdata->trigger_tuple;
			}
			else if (op == TRIGGER_EVENT_UPDATE)
			{
				// For an update trigger_tuple is the old row and new_tuple the replacement; for an
				// insert trigger_tuple itself is the new row.
				row = SerpDict_FromTuple(&proc->result, tdata->new_tuple, desc);
				PyDict_SetItemString(pltdata, "new", row);
				Py_DECREF(row);
				row = SerpDict_FromTuple(&proc->result, tdata->trigger_tuple, desc);
				PyDict_SetItemString(pltdata, "old", row);
				Py_DECREF(row);
				*rv = tdata->new_tuple;
			}
			else
				elog(ERROR, "unrecognized OP tg_event: %u", event);
		}
		else
		{
			v = SerpUnicode_FromString("STATEMENT");
			PyDict_SetItemString(pltdata, "level", v);
			Py_XDECREF(v);
			PyDict_SetItemString(pltdata, "old", Py_None);
			PyDict_SetItemString(pltdata, "new", Py_None);
			*rv = nullptr;
		}
		v = SerpUnicode_FromString(opname);
		PyDict_SetItemString(pltdata, "event", v);
		Py_XDECREF(v);

		if (tdata->trigger->nargs > 0)
		{
			PyObject   *list = PyList_New(tdata->trigger->nargs);

			for (int i = 0; i < tdata->trigger->nargs; i++)
				PyList_SetItem(list, i, serp_str_or_none(tdata->trigger->args[i]));
			PyDict_SetItemString(pltdata, "args", list);
			Py_DECREF(list);
		}
		else
			PyDict_SetItemString(pltdata, "args", Py_None);
	}
	VQ_CATCH();
	{
		Py_XDECREF(pltdata);
		vq_re_throw();
	}
	VQ_END_TRY();
	return pltdata;
}

// Builds a row from otup with the columns found in TD["new"] replaced. A key the procedure removed
// from that dictionary is not listed as changed, so its column keeps the value in otup. The output
// converters in proc->result must already fit the table.
HeapTuple
serp_modify_tuple(SerpProcedureRecord *proc, PyObject *pltd, TriggerCallData *tdata, HeapTuple otup)
{
	PyObject   *plntup = nullptr;
	PyObject   *plkeys = nullptr;
	PyObject   *plval = nullptr;
	int		   *modattrs = nullptr;
	Datum	   *modvalues = nullptr;
	char	   *modnulls = nullptr;
	HeapTuple	rtup = nullptr;
	ErrorContextEntry callback;

	callback.callback = serp_trigger_row_callback;
	callback.arg = nullptr;
	callback.previous = error_context_stack;
	error_context_stack = &callback;

	VQ_TRY();
	{
		plntup = PyDict_GetItemString(pltd, "new");
		if (plntup == nullptr)
			ereport(ERROR, (errmsg("TD[\"new\"] deleted, cannot modify row")));
		// PyDict_GetItemString lends its reference. The conversions below can run Python code that
		// rebinds TD["new"], so the dictionary is held until the end.
		Py_INCREF(plntup);
		if (!PyDict_Check(plntup))
			ereport(ERROR, (errmsg("TD[\"new\"] is not a dictionary")));

		// The keys are a separate list, so positions stay fixed while values are converted. One
		// extra element is allocated below, so an empty dictionary still gets real arrays.
		plkeys = PyDict_Keys(plntup);
		const int	nkeys = static_cast<int>(PyList_Size(plkeys));
		TupleDesc	tupdesc = RelationGetDescr(tdata->relation);

		modattrs = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(nkeys + 1)));
		modvalues = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(nkeys + 1)));
		modnulls = static_cast<char *>(palloc(sizeof(char) * static_cast<size_t>(nkeys + 1)));

		for (int i = 0; i < nkeys; i++)
		{
			PyObject   *platt = PyList_GetItem(plkeys, i);

			if (!PyUnicode_Check(platt))
				ereport(ERROR, (errmsg("TD[\"new\"] dictionary key at ordinal position %d is not a string", i)));

			char	   *plattstr = SerpUnicode_AsString(platt);
			const int	attn = SPI_fnumber(tupdesc, plattstr);

			/*
			 * System columns (numbers 0 and below) are no columns of the row
			 * the trigger may change: refused like names of no column.
			 */
			if (attn == SPI_ERROR_NOATTRIBUTE || attn <= 0)
				ereport(ERROR, (errmsg("key \"%s\" found in TD[\"new\"] does not exist as a column in the "
									   "triggering row", plattstr)));
			// Column numbers start at 1 and the arrays at 0: the third column has attn 3 and atti
			// 2. SPI_modifytuple is given the 3, attrs and out_r are indexed with the 2.
			const int	atti = attn - 1;

			plval = PyDict_GetItem(plntup, platt);
			if (plval == nullptr)
				elog(FATAL, "Python interpreter is probably corrupted");
			Py_INCREF(plval);
			modattrs[i] = attn;

			if (tupdesc->attrs[atti]->attisdropped)
			{
				modvalues[i] = 0;
				// SPI's null flags are characters: 'n' for a null, a blank for a value.
				modnulls[i] = 'n';
			}
			else if (plval == Py_None)
			{
				// A null for a live column still goes through Serp_null_input with the column's
				// type modifier, unlike the plain 0 of a dropped one.
				modvalues[i] = Serp_null_input(&proc->result.out_r[atti], tupdesc->attrs[atti]->atttypmod);
				modnulls[i] = 'n';
			}
			else
			{
				SerpOutConverter *att = &proc->result.out_r[atti];

				modvalues[i] = att->func(att, tupdesc->attrs[atti]->atttypmod, plval);
				modnulls[i] = ' ';
			}
			Py_DECREF(plval);
			// Cleared once released, so that the catch block does not drop it again if a later
			// column fails.
			plval = nullptr;
			pfree(plattstr);
		}

		rtup = SPI_modifytuple(tdata->relation, otup, nkeys, modattrs, modvalues, modnulls);
		if (rtup == nullptr)
			elog(ERROR, "SPI_modifytuple failed: error %d", SPI_result);
	}
	VQ_CATCH();
	{
		Py_XDECREF(plntup);
		Py_XDECREF(plkeys);
		Py_XDECREF(plval);
		if (modnulls != nullptr)
			pfree(modnulls);
		if (modvalues != nullptr)
			pfree(modvalues);
		if (modattrs != nullptr)
			pfree(modattrs);
		vq_re_throw();
	}
	VQ_END_TRY();

	Py_DECREF(plntup);
	Py_DECREF(plkeys);
	pfree(modattrs);
	pfree(modvalues);
	pfree(modnulls);
	// The callback lives in this stack frame and must be off the error context stack before the
	// function returns.
	error_context_stack = callback.previous;
	return rtup;
}

}								/* namespace */

// Runs a function or inline block and returns its value, with fcinfo->isnull set. A set-returning
// function keeps its iterator in proc->setof between calls: for a returned [1, 2] the first call
// runs the code and gives 1, the second gives 2, and the third finds the end, reports SET_END and
// clears the iterator.
Datum
Serp_exec_function(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc)
{
	Datum		rv = 0;
	PyObject   *plargs = nullptr;
	PyObject   *plrv = nullptr;
	ErrorContextEntry plerrcontext;

	VQ_TRY();
	{
		// An iterator kept from an earlier call means the set is under way: the code is not run
		// again and only the next item is fetched.
		if (!proc->is_setof || proc->setof == nullptr)
		{
			plargs = serp_function_build_args(fcinfo, proc);
			plrv = serp_procedure_run(proc, "args", plargs);
			if (!proc->is_setof)
				serp_function_drop_arg_names(proc);
		}

		bool		finished = false;

		if (proc->is_setof)
		{
			auto	   *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);

			if (proc->setof == nullptr)
			{
				if (rsi == nullptr || !IsSetResultInfo(reinterpret_cast<Node *>(rsi)) ||
					(rsi->allowed_modes & SETRET_VALUE_PER_CALL) == 0)
					ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
									errmsg("unsupported set function return mode"),
									errdetail("Serpent set-returning functions only support returning one value per "
											  "call.")));
				rsi->return_mode = SETRET_VALUE_PER_CALL;
				{
					SerpPythonSection python;

					proc->setof = PyObject_GetIter(plrv);
				}
				// The Python error gives way to the fixed message below, but the interrupt check
				// comes first: code stopped inside __iter__ must report the cancel, not an object
				// that cannot be iterated.
				if (proc->setof == nullptr)
					PyErr_Clear();
				Serp_interrupt_after_python(nullptr);
				// The iterator keeps alive whatever it still needs, so the returned object itself
				// can go.
				Py_DECREF(plrv);
				plrv = nullptr;
				if (proc->setof == nullptr)
				{
					ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
									errmsg("returned object cannot be iterated"),
									errdetail("Serpent set-returning functions must return an iterable object.")));
				}
			}

			{
				SerpPythonSection python;

				plrv = PyIter_Next(proc->setof);
			}
			{
				PyObject   *got = plrv;

				// Serp_interrupt_after_python releases the item before it raises. With plrv
				// cleared meanwhile, the catch block cannot release it again.
				plrv = nullptr;
				Serp_interrupt_after_python(got);
				plrv = got;
			}
			if (plrv != nullptr)
				rsi->done = SET_MORE;
			else
			{
				rsi->done = SET_END;

				// PyIter_Next returns null both at the end of the items and on failure; only a
				// pending exception tells the two apart.
				const bool	has_error = PyErr_Occurred() != nullptr;

				Py_DECREF(proc->setof);
				proc->setof = nullptr;
				Py_XDECREF(plargs);
				plargs = nullptr;
				serp_function_drop_arg_names(proc);
				if (has_error)
				{
					Serp_elog_error("error fetching next item from iterator");
				}
				// The end of a set skips the conversion branch, which closes SPI on the other
				// path, so it is closed here.
				serp_finish_spi();
				fcinfo->isnull = true;
				finished = true;
			}
		}

		if (!finished)
		{
			/* The conversion may run Python code of the result's own (__str__, __iter__, ...). */
			SerpPythonSection python;

			// SPI is closed before the conversion because SPI_finish returns to the caller's
			// memory context, where the result must be allocated to outlive this call.
			serp_finish_spi();

			plerrcontext.callback = serp_return_value_callback;
			plerrcontext.arg = nullptr;
			plerrcontext.previous = error_context_stack;
			error_context_stack = &plerrcontext;

			if (proc->result.out_d.typoid == type_oid::void_)
			{
				if (plrv != Py_None)
					ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
									errmsg("Serpent function with return type \"void\" did not return None")));
				// A void result counts as a value, not as null, although its datum is 0.
				fcinfo->isnull = false;
				rv = 0;
			}
			else if (plrv == Py_None)
			{
				fcinfo->isnull = true;
				if (proc->result.is_rowtype < 1)
					rv = Serp_null_input(&proc->result.out_d, -1);
				else
					rv = 0;
			}
			else if (proc->result.is_rowtype >= 1)
			{
				TupleDesc	desc = lookup_rowtype_tupdesc(proc->result.out_d.typoid, proc->result.out_d.typmod);

				rv = SerpObject_ToCompositeDatum(&proc->result, desc, plrv);
				// A composite conversion that yields a zero datum is passed on as SQL null.
				fcinfo->isnull = rv == 0;
			}
			else
			{
				fcinfo->isnull = false;
				rv = proc->result.out_d.func(&proc->result.out_d, -1, plrv);
			}
			// Taken off before the interrupt check, so a cancel raised there is not described as
			// happening while the return value was created.
			error_context_stack = plerrcontext.previous;
			Serp_interrupt_after_python(nullptr);
		}
	}
	VQ_CATCH();
	{
		Py_XDECREF(plargs);
		Py_XDECREF(plrv);
		// The iterator is dropped on any error, so the next call starts the function afresh
		// instead of resuming a set that failed.
		Py_XDECREF(proc->setof);
		proc->setof = nullptr;
		vq_re_throw();
	}
	VQ_END_TRY();

	{
		/* Dropping the objects may run their own Python code (__del__). */
		SerpPythonSection python;

		// Either may be null here: later calls of a set build no arguments, and the call that
		// finds the end has no item.
		Py_XDECREF(plargs);
		Py_XDECREF(plrv);
	}
	Serp_interrupt_after_python(nullptr);
	return rv;
}

// Runs a trigger procedure and returns the row to go on with, or null to skip it. None and "OK"
// keep the row serp_trigger_build_args chose, "SKIP" gives null and "MODIFY" builds a new row from
// TD["new"]; case does not matter, so "skip" works too.
HeapTuple
Serp_exec_trigger(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc)
{
	auto	   *tdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);
	HeapTuple	rv = nullptr;
	PyObject   *plargs = nullptr;
	PyObject   *plrv = nullptr;

	// Both sets of converters are made for the triggering table before TD is built: the input side
	// fills TD["old"] and TD["new"], the output side serves serp_modify_tuple.
	Serp_input_tuple_funcs(&proc->result, RelationGetDescr(tdata->relation));
	Serp_output_tuple_funcs(&proc->result, RelationGetDescr(tdata->relation));

	VQ_TRY();
	{
		plargs = serp_trigger_build_args(fcinfo, proc, &rv);
		plrv = serp_procedure_run(proc, "TD", plargs);
		serp_finish_spi();

		if (plrv != Py_None)
		{
			char	   *srv;

			if (PyUnicode_Check(plrv))
				srv = SerpUnicode_AsString(plrv);
			else
			{
				ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
								errmsg("unexpected return value from trigger procedure"),
								errdetail("Expected None or a string.")));
				__builtin_unreachable();
			}

			const uint32 op = tdata->event & TRIGGER_EVENT_OPMASK;

			if (strcasecmp(srv, "SKIP") == 0)
				rv = nullptr;
			else if (strcasecmp(srv, "MODIFY") == 0)
			{
				// Only the operation is tested, not the level. In a statement-level insert or
				// update trigger TD["new"] is None, so "MODIFY" ends in the error that it is not a
				// dictionary.
				if (op == TRIGGER_EVENT_INSERT || op == TRIGGER_EVENT_UPDATE)
				{
					SerpPythonSection python;

					// For an update rv is the new row here, so columns missing from TD["new"] keep
					// their updated values, not the old ones.
					rv = serp_modify_tuple(proc, plargs, tdata, rv);
					Serp_interrupt_after_python(nullptr);
				}
				else
					ereport(WARNING,
							(errmsg("Serpent trigger function returned \"MODIFY\" in a DELETE trigger -- ignored")));
			}
			else if (strcasecmp(srv, "OK") != 0)
				ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
								errmsg("unexpected return value from trigger procedure"),
								errdetail("Expected None, \"OK\", \"SKIP\", or \"MODIFY\".")));
			pfree(srv);
		}
	}
	VQ_CATCH();
	{
		Py_XDECREF(plargs);
		Py_XDECREF(plrv);
		vq_re_throw();
	}
	VQ_END_TRY();

	Py_DECREF(plargs);
	Py_DECREF(plrv);
	return rv;
}
