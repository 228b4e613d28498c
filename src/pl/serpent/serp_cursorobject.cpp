/*
 * serp_cursorobject.cpp
 *	  serp.cursor: a server cursor for a query or a plan, read one row at a
 *	  time (Python iteration) or in batches (fetch).  The portal is found
 *	  again by name for every operation; one that is gone (rolled back with
 *	  a subtransaction, or ended with the transaction) makes the cursor
 *	  unusable.
 */
#include "serp.h"

#include "mb/vq_wchar.h"
#include "utils/portal.h"

#include <cstring>

namespace
{

struct SerpCursorObject
{
	PyObject_HEAD
	char	   *portalname;
	SerpTypeInfo result;
	bool		closed;
};

PyObject *
serp_cursor_create(void)
{
	auto	   *cursor = PyObject_New(SerpCursorObject, &SerpCursor_Type);

	if (cursor == nullptr)
		return nullptr;
	cursor->portalname = nullptr;
	cursor->closed = false;
	Serp_typeinfo_init(&cursor->result);
	return reinterpret_cast<PyObject *>(cursor);
}

PyObject *
serp_cursor_query(const char *query)
{
	PyObject   *ob = serp_cursor_create();

	if (ob == nullptr)
		return nullptr;
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(ob);
	const bool	ok = Serp_guarded_spi_call([&] {
		vq_verifymbstr(query, static_cast<int>(strlen(query)), false);

		SPIPlanPtr	plan = SPI_prepare(query, 0, nullptr);

		if (plan == nullptr)
			elog(ERROR, "SPI_prepare failed: %s", SPI_result_code_string(SPI_result));

		Portal		portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, Serp_current_readonly());

		SPI_freeplan(plan);
		if (portal == nullptr)
			elog(ERROR, "SPI_cursor_open() failed: %s", SPI_result_code_string(SPI_result));
		cursor->portalname = Serp_strdup(portal->name);
	});

	if (!ok)
	{
		Py_DECREF(ob);
		return nullptr;
	}
	return ob;
}

PyObject *
serp_cursor_plan(PyObject *ob, PyObject *args)
{
	auto	   *plan = reinterpret_cast<SerpPlanObject *>(ob);

	if (!Serp_plan_check_args(plan, args, "serp.cursor"))
		return nullptr;

	PyObject   *cob = serp_cursor_create();

	if (cob == nullptr)
		return nullptr;
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(cob);
	const bool	ok = Serp_guarded_spi_call([&] {
		char	   *nulls = static_cast<char *>(palloc(static_cast<size_t>(plan->nargs + 1)));

		Serp_plan_fill_values(plan, args, nulls);

		Portal		portal = SPI_cursor_open(nullptr, plan->plan, plan->values, nulls, Serp_current_readonly());

		if (portal == nullptr)
			elog(ERROR, "SPI_cursor_open() failed: %s", SPI_result_code_string(SPI_result));
		cursor->portalname = Serp_strdup(portal->name);
		pfree(nulls);
		Serp_plan_free_values(plan);
	}, [&] { Serp_plan_free_values(plan); });

	if (!ok)
	{
		Py_DECREF(cob);
		return nullptr;
	}
	return cob;
}

void
serp_cursor_dealloc(PyObject *arg)
{
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(arg);

	/*
	 * Dropped by another thread, the portal is left for the transaction's
	 * end to close.  A cursor is often dropped while an exception unwinds
	 * the frame that iterated it (the cursor's own ValueError, say): that
	 * exception is kept, never cleared with the close's own.
	 */
	if (!cursor->closed && cursor->portalname != nullptr && Serp_on_backend_thread())
	{
		PyObject   *type;
		PyObject   *value;
		PyObject   *traceback;

		PyErr_Fetch(&type, &value, &traceback);
		(void) Serp_py_boundary([&]() -> PyObject * {
			Portal		portal = GetPortalByName(cursor->portalname);

			if (portal != nullptr)
				SPI_cursor_close(portal);
			return nullptr;
		});
		PyErr_Clear();
		PyErr_Restore(type, value, traceback);
	}
	Serp_drop_later(cursor->portalname, cursor->result);
	cursor->portalname = nullptr;
	arg->ob_type->tp_free(arg);
}

Portal
serp_cursor_portal(SerpCursorObject *cursor)
{
	return cursor->portalname != nullptr ? GetPortalByName(cursor->portalname) : nullptr;
}

PyObject *
serp_cursor_iternext_body(PyObject *self)
{
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(self);

	if (cursor->closed)
	{
		PyErr_SetString(PyExc_ValueError, "iterating a closed cursor");
		return nullptr;
	}
	Portal		portal = serp_cursor_portal(cursor);

	if (portal == nullptr)
	{
		PyErr_SetString(PyExc_ValueError, "iterating a cursor in an aborted subtransaction");
		return nullptr;
	}

	PyObject   *ret = nullptr;
	const bool	ok = Serp_guarded_spi_call([&] {
		SPI_cursor_fetch(portal, true, 1);
		if (SPI_processed == 0)
			PyErr_SetNone(PyExc_StopIteration);
		else
		{
			if (cursor->result.is_rowtype != SERP_ROW_READY)
				Serp_input_tuple_funcs(&cursor->result, SPI_tuptable->tupdesc);
			ret = SerpDict_FromTuple(&cursor->result, SPI_tuptable->vals[0], SPI_tuptable->tupdesc);
		}
		SPI_freetuptable(SPI_tuptable);
	});

	return ok ? ret : nullptr;
}

PyObject *
serp_cursor_iternext(PyObject *self)
{
	if (!Serp_module_call_allowed())
		return nullptr;
	return Serp_py_boundary([&] {
		Serp_free_dropped();
		return serp_cursor_iternext_body(self);
	});
}

PyObject *
serp_cursor_fetch(PyObject *self, PyObject *args)
{
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(self);
	int			count;

	if (!PyArg_ParseTuple(args, "i", &count))
		return nullptr;
	if (cursor->closed)
	{
		PyErr_SetString(PyExc_ValueError, "fetch from a closed cursor");
		return nullptr;
	}
	Portal		portal = serp_cursor_portal(cursor);

	if (portal == nullptr)
	{
		PyErr_SetString(PyExc_ValueError, "iterating a cursor in an aborted subtransaction");
		return nullptr;
	}

	auto	   *ret = reinterpret_cast<SerpResultObject *>(Serp_result_new());

	if (ret == nullptr)
		return nullptr;
	const bool	ok = Serp_guarded_spi_call([&] {
		SPI_cursor_fetch(portal, true, count);
		Py_DECREF(ret->status);
		ret->status = PyLong_FromLong(SPI_OK_FETCH);
		Py_DECREF(ret->nrows);
		ret->nrows = PyLong_FromUnsignedLong(SPI_processed);
		if (SPI_processed != 0)
		{
			Py_DECREF(ret->rows);
			ret->rows = PyList_New(SPI_processed);
			if (cursor->result.is_rowtype != SERP_ROW_READY)
				Serp_input_tuple_funcs(&cursor->result, SPI_tuptable->tupdesc);
			for (uint32 i = 0; i < SPI_processed; i++)
			{
				PyObject   *row = SerpDict_FromTuple(&cursor->result, SPI_tuptable->vals[i], SPI_tuptable->tupdesc);

				PyList_SetItem(ret->rows, i, row);
			}
		}
		SPI_freetuptable(SPI_tuptable);
	});

	if (!ok)
	{
		Py_DECREF(ret);
		return nullptr;
	}
	return reinterpret_cast<PyObject *>(ret);
}

PyObject *
serp_cursor_close(PyObject *self, PyObject *)
{
	auto	   *cursor = reinterpret_cast<SerpCursorObject *>(self);

	if (!cursor->closed)
	{
		Portal		portal = serp_cursor_portal(cursor);

		if (portal == nullptr)
		{
			PyErr_SetString(PyExc_ValueError, "closing a cursor in an aborted subtransaction");
			return nullptr;
		}
		SPI_cursor_close(portal);
		cursor->closed = true;
	}
	Py_RETURN_NONE;
}

PyMethodDef serp_cursor_methods[] = {
	{"fetch", Serp_guarded<serp_cursor_fetch>, METH_VARARGS, nullptr},
	{"close", Serp_guarded<serp_cursor_close>, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr}
};

}								/* namespace */

PyTypeObject SerpCursor_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};

void
Serp_cursor_init_type(void)
{
	SerpCursor_Type.tp_name = "SerpCursor";
	SerpCursor_Type.tp_basicsize = sizeof(SerpCursorObject);
	SerpCursor_Type.tp_dealloc = serp_cursor_dealloc;
	SerpCursor_Type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
	SerpCursor_Type.tp_doc = "Wrapper around a Vortaq cursor";
	SerpCursor_Type.tp_iter = PyObject_SelfIter;
	SerpCursor_Type.tp_iternext = serp_cursor_iternext;
	SerpCursor_Type.tp_methods = serp_cursor_methods;
}

PyObject *
Serp_cursor(PyObject *, PyObject *args)
{
	char	   *query;
	PyObject   *plan;
	PyObject   *planargs = nullptr;

	if (PyArg_ParseTuple(args, "s", &query))
		return serp_cursor_query(query);
	PyErr_Clear();
	if (PyArg_ParseTuple(args, "O|O", &plan, &planargs) && is_SerpPlanObject(plan))
		return serp_cursor_plan(plan, planargs);
	PyErr_Clear();
	Serp_exception_set(Serp_exc_error, "serp.cursor expected a query or a plan");
	return nullptr;
}
