/*
 * serp_subxactobject.cpp
 *	  serp.subtransaction(): a context manager that groups statements into
 *	  one subtransaction, committed when the block ends normally and rolled
 *	  back when it ends with an exception.  Open ones are tracked so that the
 *	  procedure runner can roll back those a procedure leaves open.
 */
#include "serp.h"

#include "access/xact.h"
#include "executor/spi.h"
#include "utils/memutils.h"

// Innermost first: entering puts a frame at the head and exiting takes the head off, so the list
// mirrors the nesting of the open subtransactions.
List	   *explicit_subtransactions = NIL;

namespace
{

struct SerpSubtransactionObject
{
	// The object header has to come first, because the methods cast between PyObject and this
	// structure. The two flags only ever go from false to true, so one object serves for a single
	// enter and a single exit.
	PyObject_HEAD
	bool		started;
	bool		exited;
};

void
serp_subtransaction_dealloc(PyObject *subxact)
{
	subxact->ob_type->tp_free(subxact);
}

PyObject *
serp_subtransaction_enter(PyObject *self, PyObject *)
{
	auto	   *subxact = reinterpret_cast<SerpSubtransactionObject *>(self);

	if (subxact->started)
	{
		PyErr_SetString(PyExc_ValueError, "this subtransaction has already been entered");
		return nullptr;
	}
	if (subxact->exited)
	{
		PyErr_SetString(PyExc_ValueError, "this subtransaction has already been exited");
		return nullptr;
	}
	// Asked before any state changes, so a refused call leaves the object unentered.
	if (Serp_stop_refuses_call() || Serp_spi_refuses_call())
		return nullptr;
	subxact->started = true;

	MemoryContext oldcontext = CurrentMemoryContext;
	auto	   *frame = static_cast<SerpSubtransactionFrame *>(Serp_malloc(sizeof(SerpSubtransactionFrame)));

	// The context and owner are saved before the subtransaction begins, since beginning it
	// replaces both; the exit puts them back.
	frame->oldcontext = oldcontext;
	frame->oldowner = CurrentResourceOwner;

	BeginInternalSubTransaction(nullptr);
	SwitchToMemoryContext(oldcontext);

	// The list cells must live as long as the transaction, whereas the caller's context may be
	// reset earlier.
	MemoryContext listcontext = SwitchToMemoryContext(TopTransactionContext);

	explicit_subtransactions = lcons(frame, explicit_subtransactions);
	SwitchToMemoryContext(listcontext);

	// The method returns the object itself, which is what "with ... as name" binds, and a returned
	// reference must be an owned one.
	Py_INCREF(self);
	return self;
}

PyObject *
serp_subtransaction_exit(PyObject *self, PyObject *args)
{
	auto	   *subxact = reinterpret_cast<SerpSubtransactionObject *>(self);
	PyObject   *type;
	PyObject   *value;
	PyObject   *traceback;

	if (!PyArg_ParseTuple(args, "OOO", &type, &value, &traceback))
		return nullptr;
	if (!subxact->started)
	{
		PyErr_SetString(PyExc_ValueError, "this subtransaction has not been entered");
		return nullptr;
	}
	if (subxact->exited)
	{
		PyErr_SetString(PyExc_ValueError, "this subtransaction has already been exited");
		return nullptr;
	}
	if (explicit_subtransactions == NIL)
	{
		PyErr_SetString(PyExc_ValueError, "there is no subtransaction to exit from");
		return nullptr;
	}
	// Set before the subtransaction is ended, so an exit that fails partway is not attempted
	// again.
	subxact->exited = true;

	// The type is None when the block ended normally, so exit(None, None, None) commits and any
	// other first argument rolls back. The method returns None in both cases, which lets Python go
	// on raising the block's exception.
	if (type != Py_None)
		RollbackAndReleaseCurrentSubTransaction();
	else
		ReleaseCurrentSubTransaction();

	auto	   *frame = static_cast<SerpSubtransactionFrame *>(lfirst(list_head(explicit_subtransactions)));

	explicit_subtransactions = list_delete_first(explicit_subtransactions);
	SwitchToMemoryContext(frame->oldcontext);
	CurrentResourceOwner = frame->oldowner;
	Serp_free(frame);
	SPI_restore_connection();
	Py_RETURN_NONE;
}

// The plain names give the same two calls to code that does not use a with statement.
PyMethodDef serp_subtransaction_methods[] = {
	{"__enter__", Serp_guarded<serp_subtransaction_enter>, METH_VARARGS, nullptr},
	{"__exit__", Serp_guarded<serp_subtransaction_exit>, METH_VARARGS, nullptr},
	{"enter", Serp_guarded<serp_subtransaction_enter>, METH_VARARGS, nullptr},
	{"exit", Serp_guarded<serp_subtransaction_exit>, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr}
};

}								/* namespace */

PyTypeObject SerpSubtransaction_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};

void
Serp_subtransaction_init_type(void)
{
	SerpSubtransaction_Type.tp_name = "SerpSubtransaction";
	SerpSubtransaction_Type.tp_basicsize = sizeof(SerpSubtransactionObject);
	SerpSubtransaction_Type.tp_dealloc = serp_subtransaction_dealloc;
	SerpSubtransaction_Type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
	SerpSubtransaction_Type.tp_doc = "Vortaq subtransaction context manager";
	SerpSubtransaction_Type.tp_methods = serp_subtransaction_methods;
}

PyObject *
Serp_subtransaction_new(PyObject *, PyObject *)
{
	auto	   *ob = PyObject_New(SerpSubtransactionObject, &SerpSubtransaction_Type);

	if (ob == nullptr)
		return nullptr;
	// PyObject_New leaves these fields unset, and both methods test them.
	ob->started = false;
	ob->exited = false;
	return reinterpret_cast<PyObject *>(ob);
}
