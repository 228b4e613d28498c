/*
 * serp_spi.cpp
 *	  Queries from Python: serp.prepare and serp.execute, the plan and result
 *	  object types, and the guard that runs every server operation of the
 *	  module inside an internal subtransaction, so that a failing statement
 *	  is rolled back alone and reaches Python as the exception of its
 *	  condition.
 */
#include "serp.h"

#include "access/xact.h"
#include "catalog/vq_type.h"
#include "mb/vq_wchar.h"
#include "parser/parse_type.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>

namespace
{

/* ---------------- plan objects ---------------- */

/*
 * The server-side parts of plan, result and cursor objects that Python
 * dropped on a thread other than the backend's: freeing them there would
 * run server code (SPI_freeplan, FreeTupleDesc, pfree) on a foreign stack.
 * They wait in this list, made with Python's raw allocator, until the
 * backend's thread next enters the serp module or a call of the plug-in
 * ends.  The list is touched only with the interpreter's lock held.
 */
struct SerpDroppedParts
{
	SerpDroppedParts *next;
	SPIPlanPtr	plan;
	void	   *memory[2];		/* Serp_malloc'd blocks */
	SerpTypeInfo *infos;		/* Serp_malloc'd array of ninfos */
	int			ninfos;
	SerpTypeInfo info;			/* one by value (a cursor's), when has_info */
	bool		has_info;
	TupleDesc	tupdesc;
};

SerpDroppedParts *serp_dropped = nullptr;

/* Frees the parts now on the backend's thread, or keeps them for it. */
void
serp_drop_parts(const SerpDroppedParts &parts)
{
	// Off the backend's thread nothing of the server may run, so the parts are only noted. The
	// copy is shallow and takes over ownership of every pointer in it, so a caller must not free
	// the parts itself afterwards, whichever branch is taken.
	if (!Serp_on_backend_thread())
	{
		auto	   *kept = static_cast<SerpDroppedParts *>(PyMem_RawMalloc(sizeof(SerpDroppedParts)));

		/* Without memory for the note the parts stay allocated until the session ends. */
		if (kept == nullptr)
			return;
		*kept = parts;
		kept->next = serp_dropped;
		serp_dropped = kept;
		return;
	}
	// Each part is optional, so one routine serves plans, results and cursors: a caller starts
	// from a zeroed SerpDroppedParts and sets just what it owns.
	if (parts.plan != nullptr)
		SPI_freeplan(parts.plan);
	for (void *block : parts.memory)
		if (block != nullptr)
			Serp_free(block);
	if (parts.infos != nullptr)
	{
		for (int i = 0; i < parts.ninfos; i++)
			Serp_typeinfo_dealloc(&parts.infos[i]);
		Serp_free(parts.infos);
	}
	if (parts.has_info)
	{
		// Serp_typeinfo_dealloc resets fields of the structure it is given, and parts is const, so
		// it works on a local copy. The arrays behind the pointers are still the originals and are
		// freed here.
		SerpTypeInfo info = parts.info;

		Serp_typeinfo_dealloc(&info);
	}
	if (parts.tupdesc != nullptr)
		FreeTupleDesc(parts.tupdesc);
}

// Works for half-built plans too. Serp_spi_prepare drops its plan on failure, when the plan
// pointer may still be null, and a plan without arguments has no arrays at all; serp_drop_parts
// skips whatever is null. The Python object itself is freed last, after its pointers have been
// copied out.
void
serp_plan_dealloc(PyObject *arg)
{
	auto	   *ob = reinterpret_cast<SerpPlanObject *>(arg);
	SerpDroppedParts parts = {};

	parts.plan = ob->plan;
	parts.memory[0] = ob->types;
	parts.memory[1] = ob->values;
	parts.infos = ob->args;
	parts.ninfos = ob->nargs;
	serp_drop_parts(parts);
	arg->ob_type->tp_free(arg);
}

PyObject *
serp_plan_status(PyObject *, PyObject *args)
{
	// The empty format accepts only an empty argument tuple. On failure Python's own TypeError is
	// cleared first, so that the module's exception takes its place.
	if (PyArg_ParseTuple(args, ":status"))
		Py_RETURN_TRUE;
	PyErr_Clear();
	Serp_exception_set(Serp_exc_error, "plan.status takes no arguments");
	return nullptr;
}

PyMethodDef serp_plan_methods[] = {
	{"status", Serp_checked<serp_plan_status>, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr}
};

/* ---------------- result objects ---------------- */

void
serp_result_dealloc(PyObject *arg)
{
	auto	   *ob = reinterpret_cast<SerpResultObject *>(arg);

	Py_XDECREF(ob->nrows);
	Py_XDECREF(ob->rows);
	Py_XDECREF(ob->status);
	// Unlike the Python references above, the descriptor is server memory, so it has to go through
	// serp_drop_parts, which may defer the freeing to the backend's thread.
	if (ob->tupdesc != nullptr)
	{
		SerpDroppedParts parts = {};

		parts.tupdesc = ob->tupdesc;
		serp_drop_parts(parts);
	}
	arg->ob_type->tp_free(arg);
}

PyObject *
serp_result_nrows(PyObject *self, PyObject *)
{
	auto	   *ob = reinterpret_cast<SerpResultObject *>(self);

	Py_INCREF(ob->nrows);
	return ob->nrows;
}

PyObject *
serp_result_status(PyObject *self, PyObject *)
{
	auto	   *ob = reinterpret_cast<SerpResultObject *>(self);

	Py_INCREF(ob->status);
	return ob->status;
}

/* One list item per column of the result's descriptor. */
template<typename Item>
PyObject *
serp_result_columns(PyObject *self, Item item)
{
	auto	   *ob = reinterpret_cast<SerpResultObject *>(self);

	// The descriptor is set only by serp_spi_make_result for a command that produced a tuple
	// table. A select with no rows still has one, so its columns can be listed, whereas a plain
	// update raises here.
	if (ob->tupdesc == nullptr)
	{
		Serp_exception_set(Serp_exc_error, "command did not produce a result set");
		return nullptr;
	}
	PyObject   *list = PyList_New(ob->tupdesc->natts);

	if (list == nullptr)
		return nullptr;
	// PyList_SET_ITEM takes over the new reference that item() returns, so nothing is released
	// here.
	for (int i = 0; i < ob->tupdesc->natts; i++)
		PyList_SET_ITEM(list, i, item(ob->tupdesc->attrs[i]));
	return list;
}

PyObject *
serp_result_colnames(PyObject *self, PyObject *)
{
	return serp_result_columns(self, [](AttributeRecord *attr) {
		return PyUnicode_FromString(attr->attname);
	});
}

PyObject *
serp_result_coltypes(PyObject *self, PyObject *)
{
	return serp_result_columns(self, [](AttributeRecord *attr) { return PyLong_FromLong(attr->atttypid); });
}

PyObject *
serp_result_coltypmods(PyObject *self, PyObject *)
{
	return serp_result_columns(self, [](AttributeRecord *attr) { return PyLong_FromLong(attr->atttypmod); });
}

Py_ssize_t
serp_result_length(PyObject *arg)
{
	return PyList_Size(reinterpret_cast<SerpResultObject *>(arg)->rows);
}

// PyList_GetItem returns a borrowed reference, but a sequence slot must return an owned one. For
// an index out of range it returns null with IndexError set; Py_XINCREF tolerates the null, and
// that IndexError is what ends a Python for loop over the result.
PyObject *
serp_result_item(PyObject *arg, Py_ssize_t idx)
{
	PyObject   *rv = PyList_GetItem(reinterpret_cast<SerpResultObject *>(arg)->rows, idx);

	Py_XINCREF(rv);
	return rv;
}

// Delegating to the list gives negative indexes and slices their usual meaning. A slice therefore
// comes back as a plain list of rows, not as another result object.
PyObject *
serp_result_subscript(PyObject *arg, PyObject *item)
{
	return PyObject_GetItem(reinterpret_cast<SerpResultObject *>(arg)->rows, item);
}

int
serp_result_ass_subscript(PyObject *arg, PyObject *item, PyObject *value)
{
	// Python calls this same slot for "del result[i]", with a null value. Without the test the
	// null would be handed on to PyObject_SetItem.
	if (value == nullptr)
	{
		PyErr_SetString(PyExc_TypeError, "deleting items of a SerpResult is not supported");
		return -1;
	}
	return PyObject_SetItem(reinterpret_cast<SerpResultObject *>(arg)->rows, item, value);
}

PyObject *
serp_result_str(PyObject *arg)
{
	auto	   *ob = reinterpret_cast<SerpResultObject *>(arg);

	return PyUnicode_FromFormat("<%s status=%S nrows=%S rows=%S>", Py_TYPE(ob)->tp_name, ob->status, ob->nrows,
								ob->rows);
}

PyMethodDef serp_result_methods[] = {
	{"colnames", Serp_checked<serp_result_colnames>, METH_NOARGS, nullptr},
	{"coltypes", Serp_checked<serp_result_coltypes>, METH_NOARGS, nullptr},
	{"coltypmods", Serp_checked<serp_result_coltypmods>, METH_NOARGS, nullptr},
	{"nrows", Serp_checked<serp_result_nrows>, METH_NOARGS, nullptr},
	{"status", Serp_checked<serp_result_status>, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr}
};

// The slots are filled by position: length, subscript, assignment. Python tries the mapping
// subscript first for result[i], while iteration goes through the item slot of the sequence table
// below.
PyMappingMethods serp_result_as_mapping = {serp_result_length, serp_result_subscript, serp_result_ass_subscript};

PySequenceMethods serp_result_as_sequence = {serp_result_length, nullptr, nullptr, serp_result_item};

/* ---------------- the guard ---------------- */

void
serp_spi_exception_set(PyObject *excclass, const ErrorData *edata)
{
	// Each step runs only if the one before it succeeded, so a null spidata stands for a failure
	// anywhere in the chain and a single test covers all three. The "z" codes turn a null detail,
	// hint or internal query into None.
	PyObject   *args = Py_BuildValue("(s)", edata->message);
	PyObject   *spierror = args != nullptr ? PyObject_CallObject(excclass, args) : nullptr;
	PyObject   *spidata = spierror != nullptr
		? Py_BuildValue("(izzzi)", edata->sqlerrcode, edata->detail, edata->hint, edata->internalquery,
						edata->internalpos)
		: nullptr;

	if (spidata == nullptr || PyObject_SetAttrString(spierror, "spidata", spidata) == -1)
	{
		// elog(ERROR) does not return, so the references have to be dropped before it.
		Py_XDECREF(args);
		Py_XDECREF(spierror);
		Py_XDECREF(spidata);
		elog(ERROR, "could not convert SPI error to Python exception");
	}
	// PyErr_SetObject takes references of its own, so the local ones are released afterwards.
	PyErr_SetObject(excclass, spierror);
	Py_DECREF(args);
	Py_DECREF(spierror);
	Py_DECREF(spidata);
}

/* ---------------- building a result ---------------- */

PyObject *
serp_spi_make_result(SPITupleTable *tuptable, uint32 rows, int status)
{
	// The fresh object already holds placeholders: None as status, -1 as row count and an empty
	// list. Each is released before it is replaced. With a status of zero or less the last two
	// stay as they are, and for a negative status the callers throw the whole object away.
	auto	   *result = reinterpret_cast<SerpResultObject *>(Serp_result_new());

	if (result == nullptr)
		return nullptr;
	Py_DECREF(result->status);
	result->status = PyLong_FromLong(status);

	if (status > 0 && tuptable == nullptr)
	{
		Py_DECREF(result->nrows);
		result->nrows = PyLong_FromUnsignedLong(rows);
	}
	else if (status > 0 && tuptable != nullptr)
	{
		SerpTypeInfo args;
		MemoryContext oldcontext = CurrentMemoryContext;

		Serp_typeinfo_init(&args);
		Py_DECREF(result->nrows);
		result->nrows = PyLong_FromUnsignedLong(rows);
		VQ_TRY();
		{
			// With no rows the empty list from Serp_result_new stays and no converters are set up;
			// args is then still in its initial state, for which Serp_typeinfo_dealloc does
			// nothing.
			if (rows > 0)
			{
				Py_DECREF(result->rows);
				result->rows = PyList_New(rows);
				Serp_input_tuple_funcs(&args, tuptable->tupdesc);
				for (uint32 i = 0; i < rows; i++)
				{
					PyObject   *row = SerpDict_FromTuple(&args, tuptable->vals[i], tuptable->tupdesc);

					// PyList_SetItem takes over the reference to the row, so it is not released
					// here.
					PyList_SetItem(result->rows, i, row);
				}
			}
			// The result object may be kept by Python long after the statement's memory is gone,
			// so its descriptor is copied into TopMemoryContext and freed only by
			// serp_result_dealloc.
			MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

			result->tupdesc = CreateTupleDescCopy(tuptable->tupdesc);
			SwitchToMemoryContext(old);
		}
		VQ_CATCH();
		{
			// The error may have come while TopMemoryContext was current, so the caller's context
			// is restored before anything else. The converters and the half-filled result are then
			// released, since the rethrow leaves this function.
			SwitchToMemoryContext(oldcontext);
			Serp_typeinfo_dealloc(&args);
			Py_DECREF(result);
			vq_re_throw();
		}
		VQ_END_TRY();
		Serp_typeinfo_dealloc(&args);
		// Safe only at this point: the rows have become Python dictionaries and the descriptor has
		// been copied, so nothing refers to the tuple table any more.
		SPI_freetuptable(tuptable);
	}
	return reinterpret_cast<PyObject *>(result);
}

// Everything that can raise a server error, including the check of the query's encoding, stays
// inside the guarded call. A negative SPI code is not a server error: the guard then reports
// success, so the code is tested separately and the result built for it is dropped.
PyObject *
serp_spi_run_query(const char *query, int limit)
{
	PyObject   *ret = nullptr;
	int			rv = 0;
	const bool	ok = Serp_guarded_spi_call([&] {
		vq_verifymbstr(query, static_cast<int>(strlen(query)), false);
		rv = SPI_execute(query, Serp_current_readonly(), static_cast<int32>(limit));
		ret = serp_spi_make_result(SPI_tuptable, SPI_processed, rv);
	});

	// Returning null tells Python that an exception is set; for a server error
	// Serp_spi_subtransaction_abort has set it from the error data.
	if (!ok)
		return nullptr;
	if (rv < 0)
	{
		Py_XDECREF(ret);
		Serp_exception_set(Serp_exc_spi_error, "SPI_execute failed: %s", SPI_result_code_string(rv));
		return nullptr;
	}
	return ret;
}

PyObject *
serp_spi_run_plan(PyObject *ob, PyObject *list, int limit)
{
	auto	   *plan = reinterpret_cast<SerpPlanObject *>(ob);

	// Done before the guarded call, since it touches only Python objects and reports through
	// Python exceptions; a wrong argument count therefore costs no subtransaction.
	if (!Serp_plan_check_args(plan, list, "serp.execute"))
		return nullptr;

	PyObject   *ret = nullptr;
	int			rv = 0;
	const bool	ok = Serp_guarded_spi_call([&] {
		// One byte per argument plus the terminator that Serp_plan_fill_values writes, so the size
		// is never zero, even for a plan without arguments.
		char	   *nulls = static_cast<char *>(palloc(static_cast<size_t>(plan->nargs + 1)));

		Serp_plan_fill_values(plan, list, nulls);
		rv = SPI_execute_plan(plan->plan, plan->values, nulls, Serp_current_readonly(), static_cast<int32>(limit));
		ret = serp_spi_make_result(SPI_tuptable, SPI_processed, rv);
		pfree(nulls);
		// The argument values live in an array owned by the plan, not in this call. They are freed
		// after every run, here on success and in the second lambda on failure, so that the next
		// run starts without leftovers.
		Serp_plan_free_values(plan);
	}, [&] { Serp_plan_free_values(plan); });

	if (!ok)
		return nullptr;
	if (rv < 0)
	{
		Py_XDECREF(ret);
		Serp_exception_set(Serp_exc_spi_error, "SPI_execute_plan failed: %s", SPI_result_code_string(rv));
		return nullptr;
	}
	return ret;
}

}								/* namespace */

// Takes over both the portal name and what info points to. The caller must use neither afterwards,
// because they may already be freed on return.
void
Serp_drop_later(char *portalname, const SerpTypeInfo &info)
{
	SerpDroppedParts parts = {};

	parts.memory[0] = portalname;
	parts.info = info;
	parts.has_info = true;
	serp_drop_parts(parts);
}

void
Serp_free_dropped(void)
{
	// The thread test is needed for more than skipping work: on a foreign thread serp_drop_parts
	// would put each entry straight back on the list and the loop below would not end.
	if (serp_dropped == nullptr || !Serp_on_backend_thread())
		return;

	int			freed = 0;

	while (serp_dropped != nullptr)
	{
		SerpDroppedParts *parts = serp_dropped;

		// The entry is unlinked before its parts are freed, so the list is consistent even if the
		// freeing raises an error or reaches this list again.
		serp_dropped = parts->next;
		serp_drop_parts(*parts);
		PyMem_RawFree(parts);
		freed++;
	}
	elog(DEBUG1, "serpent3 freed %d objects dropped on other threads", freed);
}

// Every execution passes this flag to SPI, so statements run from Python follow the read-only
// setting of the procedure now running. It needs a current execution context with a procedure in
// it.
bool
Serp_current_readonly(void)
{
	return Serp_current_execution_context()->curr_proc->fn_readonly;
}

// Only the header is set statically; Serp_plan_result_init_types fills in the slots and must run
// before the first object of either type is created.
PyTypeObject SerpPlan_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject SerpResult_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};

void
Serp_plan_result_init_types(void)
{
	SerpPlan_Type.tp_name = "SerpPlan";
	SerpPlan_Type.tp_basicsize = sizeof(SerpPlanObject);
	SerpPlan_Type.tp_dealloc = serp_plan_dealloc;
	SerpPlan_Type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
	SerpPlan_Type.tp_doc = "Store a Vortaq plan";
	SerpPlan_Type.tp_methods = serp_plan_methods;

	SerpResult_Type.tp_name = "SerpResult";
	SerpResult_Type.tp_basicsize = sizeof(SerpResultObject);
	SerpResult_Type.tp_dealloc = serp_result_dealloc;
	SerpResult_Type.tp_as_sequence = &serp_result_as_sequence;
	SerpResult_Type.tp_as_mapping = &serp_result_as_mapping;
	SerpResult_Type.tp_str = serp_result_str;
	SerpResult_Type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
	SerpResult_Type.tp_doc = "Results of a Vortaq query";
	SerpResult_Type.tp_methods = serp_result_methods;
}

PyObject *
Serp_plan_new(void)
{
	// PyObject_New does not clear the fields after the object header. All of them are set here, so
	// that serp_plan_dealloc can run on the object at any later moment.
	auto	   *ob = PyObject_New(SerpPlanObject, &SerpPlan_Type);

	if (ob == nullptr)
		return nullptr;
	ob->plan = nullptr;
	ob->nargs = 0;
	ob->types = nullptr;
	ob->values = nullptr;
	ob->args = nullptr;
	return reinterpret_cast<PyObject *>(ob);
}

// Compares the exact type, so an instance of a Python subclass is not accepted as a plan.
bool
is_SerpPlanObject(PyObject *ob)
{
	return Py_TYPE(ob) == &SerpPlan_Type;
}

PyObject *
Serp_result_new(void)
{
	auto	   *ob = PyObject_New(SerpResultObject, &SerpResult_Type);

	if (ob == nullptr)
		return nullptr;
	Py_INCREF(Py_None);
	ob->status = Py_None;
	ob->nrows = PyLong_FromLong(-1);
	ob->rows = PyList_New(0);
	ob->tupdesc = nullptr;
	return reinterpret_cast<PyObject *>(ob);
}

void
Serp_spi_subtransaction_begin(MemoryContext oldcontext, ResourceOwner)
{
	// Beginning a subtransaction switches to a memory context of its own. Going back to the
	// caller's context lets what the guarded code allocates outlive the subtransaction.
	BeginInternalSubTransaction(nullptr);
	SwitchToMemoryContext(oldcontext);
}

void
Serp_spi_subtransaction_commit(MemoryContext oldcontext, ResourceOwner oldowner)
{
	// Ending the subtransaction changes the current memory context and resource owner, so both are
	// put back to what the caller had before it began. The SPI connection is restored last, so
	// that later statements still find it.
	ReleaseCurrentSubTransaction();
	SwitchToMemoryContext(oldcontext);
	CurrentResourceOwner = oldowner;
	SPI_restore_connection();
}

void
Serp_spi_subtransaction_abort(MemoryContext oldcontext, ResourceOwner oldowner)
{
	// The order matters. The error has to be copied out of the error state into the caller's
	// context before that state is flushed, and flushed before the rollback; the copy survives the
	// rollback because it does not live in the subtransaction's memory. The Python exception is
	// built only once the transaction is usable again.
	SwitchToMemoryContext(oldcontext);
	ErrorData  *edata = CopyErrorData();

	FlushErrorState();
	RollbackAndReleaseCurrentSubTransaction();
	SwitchToMemoryContext(oldcontext);
	CurrentResourceOwner = oldowner;
	SPI_restore_connection();

	Serp_spi_exception_from(edata);
	Serp_note_server_error(edata);
	FreeErrorData(edata);
}

void
Serp_spi_exception_from(const ErrorData *edata)
{
	PackedSqlState code = edata->sqlerrcode;
	auto	   *entry = static_cast<SerpConditionEntry *>(hash_search(Serp_spi_exceptions, &code, HASH_ACTION_FIND,
																	  nullptr));
	// A condition without an exception class of its own falls back to the general SPI error, so
	// each server error reaches Python as some exception.
	PyObject   *exc = entry != nullptr ? entry->exc : Serp_exc_spi_error;

	serp_spi_exception_set(exc, edata);
}

bool
Serp_plan_check_args(SerpPlanObject *plan, PyObject *list, const char *what)
{
	// An omitted list counts as zero arguments, so a plan without parameters can be run without
	// one. For an object that is no sequence PySequence_Length sets an exception of its own, which
	// the branch below clears before reporting.
	const int	nargs = list != nullptr ? static_cast<int>(PySequence_Length(list)) : 0;

	// Strings are sequences to Python, but "abc" would pass as three arguments, so they are
	// refused explicitly.
	if (list != nullptr && (!PySequence_Check(list) || PyUnicode_Check(list)))
	{
		PyErr_Clear();
		Serp_exception_set(PyExc_TypeError, "%s takes a sequence as its second argument", what);
		return false;
	}
	if (nargs == plan->nargs)
		return true;

	PyObject   *so = list != nullptr ? PyObject_Str(list) : PyUnicode_FromString("None");

	if (so == nullptr)
		Serp_elog_error("could not execute plan");
	const char *sv = PyUnicode_AsUTF8(so);

	// For a plan with two parameters and the list [1] the text reads "Expected sequence of 2
	// arguments, got 1: [1]". The plural follows the expected count, and sv points into so, which
	// is why so is released only afterwards.
	Serp_exception_set_plural(PyExc_TypeError, "Expected sequence of %d argument, got %d: %s",
							  "Expected sequence of %d arguments, got %d: %s", static_cast<unsigned long>(plan->nargs),
							  plan->nargs, nargs, sv != nullptr ? sv : "");
	Py_DECREF(so);
	return false;
}

// Fills plan->values and the matching flags, a blank for a value and 'n' for null: the arguments
// (7, None) give " n" and the terminator. The list must already have passed Serp_plan_check_args.
void
Serp_plan_fill_values(SerpPlanObject *plan, PyObject *list, char *nulls)
{
	/* The arguments' conversions may run Python code of their own (__str__, __iter__, ...). */
	SerpPythonSection python;

	for (int j = 0; j < plan->nargs; j++)
	{
		PyObject   *elem = PySequence_GetItem(list, j);

		if (elem == nullptr)
			Serp_elog_error("could not get an argument of the plan");
		if (elem != Py_None)
		{
			// A failing conversion leaves through the error path, so the item's reference is
			// dropped there before the error goes on.
			VQ_TRY();
			{
				plan->values[j] = plan->args[j].out_d.func(&plan->args[j].out_d, -1, elem);
			}
			VQ_CATCH();
			{
				Py_DECREF(elem);
				vq_re_throw();
			}
			VQ_END_TRY();
			Py_DECREF(elem);
			nulls[j] = ' ';
		}
		else
		{
			Py_DECREF(elem);
			// A null still goes through the type's input function, which gives a type that checks
			// its nulls, such as a domain, the chance to refuse it.
			plan->values[j] = Serp_null_input(&plan->args[j].out_d, -1);
			nulls[j] = 'n';
		}
	}
	nulls[plan->nargs] = '\0';
}

void
Serp_plan_free_values(SerpPlanObject *plan)
{
	for (int k = 0; k < plan->nargs; k++)
	{
		// Only by-reference values own memory. Each is set to zero once freed, so a second call,
		// or one after a run that stopped halfway, finds nothing to free twice.
		if (!plan->args[k].out_d.typbyval && plan->values[k] != 0)
		{
			pfree(DatumGetPointer(plan->values[k]));
			plan->values[k] = 0;
		}
	}
}

PyObject *
Serp_spi_prepare(PyObject *, PyObject *args)
{
	char	   *query;
	PyObject   *list = nullptr;

	if (!PyArg_ParseTuple(args, "s|O", &query, &list))
		return nullptr;
	if (list != nullptr && !PySequence_Check(list))
	{
		PyErr_SetString(PyExc_TypeError, "second argument of serp.prepare must be a sequence");
		return nullptr;
	}

	auto	   *plan = reinterpret_cast<SerpPlanObject *>(Serp_plan_new());

	if (plan == nullptr)
		return nullptr;
	const int	nargs = list != nullptr ? static_cast<int>(PySequence_Length(list)) : 0;

	plan->nargs = nargs;
	if (nargs > 0)
	{
		plan->types = static_cast<Oid *>(Serp_malloc(sizeof(Oid) * static_cast<size_t>(nargs)));
		plan->values = static_cast<Datum *>(Serp_malloc(sizeof(Datum) * static_cast<size_t>(nargs)));
		plan->args = static_cast<SerpTypeInfo *>(Serp_malloc0(sizeof(SerpTypeInfo) * static_cast<size_t>(nargs)));
	}

	PyObject   *optr = nullptr;
	const bool	ok = Serp_guarded_spi_call([&] {
		for (int i = 0; i < nargs; i++)
		{
			// All entries are initialised before the first step that can fail, because a failure
			// at any type name leads to serp_plan_dealloc, which walks the whole array.
			Serp_typeinfo_init(&plan->args[i]);
			plan->values[i] = 0;
		}
		for (int i = 0; i < nargs; i++)
		{
			optr = PySequence_GetItem(list, i);
			if (optr == nullptr || !PyUnicode_Check(optr))
			{
				PyErr_Clear();
				elog(ERROR, "serp.prepare: type name at ordinal position %d is not a string", i);
			}
			char	   *sptr = SerpUnicode_AsString(optr);
			Oid			typeId;
			int32		typmod;

			parseTypeString(sptr, &typeId, &typmod);
			pfree(sptr);

			HeapTuple	typeTup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typeId));

			if (typeTup == nullptr)
				elog(ERROR, "cache lookup failed for type %u", typeId);
			Py_DECREF(optr);
			// Cleared so that the cleanup lambda, which drops optr after an error, does not
			// release it a second time.
			optr = nullptr;
			plan->types[i] = typeId;

			const auto *typeStruct = vq_row_fixed_part<FormData_vq_type>(typeTup);

			if (typeStruct->typtype != TYPTYPE_COMPOSITE)
				Serp_output_datum_func(&plan->args[i], typeTup);
			else
			{
				// ereport(ERROR) does not return, so the cached type row is released before it.
				ReleaseSysCache(typeTup);
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("serp.prepare does not support composite types")));
			}
			ReleaseSysCache(typeTup);
		}

		vq_verifymbstr(query, static_cast<int>(strlen(query)), false);
		plan->plan = SPI_prepare(query, plan->nargs, plan->types);
		if (plan->plan == nullptr)
			elog(ERROR, "SPI_prepare failed: %s", SPI_result_code_string(SPI_result));
		// Without this the plan would belong to the current SPI connection and vanish with it,
		// while the Python object may be kept and executed much later.
		if (SPI_keepplan(plan->plan) != 0)
			elog(ERROR, "SPI_keepplan failed");
	}, [&] {
		Py_XDECREF(optr);
		optr = nullptr;
	});

	if (!ok)
	{
		// Dropping the only reference runs serp_plan_dealloc, which frees the arrays allocated
		// above.
		Py_DECREF(plan);
		return nullptr;
	}
	return reinterpret_cast<PyObject *>(plan);
}

PyObject *
Serp_spi_execute(PyObject *, PyObject *args)
{
	char	   *query;
	PyObject   *plan;
	PyObject   *list = nullptr;
	int			limit = 0;

	// The text form is tried first and its parse error is cleared before the plan form is tried.
	// Arguments that fit neither end in the general message: ("select 1", "x") fails as text
	// because "x" is no integer, then parses as an object with a list, but a string is no plan.
	if (PyArg_ParseTuple(args, "s|i", &query, &limit))
		return serp_spi_run_query(query, limit);
	PyErr_Clear();
	if (PyArg_ParseTuple(args, "O|Oi", &plan, &list, &limit) && is_SerpPlanObject(plan))
		return serp_spi_run_plan(plan, list, limit);
	PyErr_Clear();
	Serp_exception_set(Serp_exc_error, "serp.execute expected a query or a plan");
	return nullptr;
}
