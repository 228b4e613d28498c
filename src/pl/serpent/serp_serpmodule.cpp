/*
 * serp_serpmodule.cpp
 *	  The built-in module serp: message and quoting functions, the exception
 *	  classes and the submodule spiexceptions with one class per SQLSTATE
 *	  condition.
 */
#include "serp.h"

#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include <cstring>
#include <libintl.h>

#include "serp_spiexceptions.h"

// These stay null until serp_make_exception_classes has run. Each holds its own reference, so a
// class survives even if Python code deletes the module attribute.
PyObject   *Serp_exc_error = nullptr;
PyObject   *Serp_exc_fatal = nullptr;
PyObject   *Serp_exc_spi_error = nullptr;
DynaHashTable *Serp_spi_exceptions = nullptr;

namespace
{

PyObject   *serp_spiexceptions_module = nullptr;

// Common body of the message functions. Below ERROR the message is sent and None is returned; an
// error raised on the way is turned into serp.Error, with the server's error data attached through
// Serp_note_server_error.
PyObject   *
serp_output(int level, PyObject *args)
{
	PyObject   *so;
	char	   *volatile sv = nullptr;

	if (Serp_stop_refuses_call())
		return nullptr;

	// A single argument is unpacked so that serp.info('a') prints a and not the tuple ('a',). Any
	// other count prints the tuple itself: serp.info('a', 1) gives ('a', 1).
	if (PyTuple_Size(args) == 1)
	{
		PyObject   *o;

		if (!PyArg_UnpackTuple(args, "serp.elog", 1, 1, &o))
		{
			PyErr_Clear();
			o = nullptr;
		}
		so = o != nullptr ? PyObject_Str(o) : nullptr;
	}
	else
		so = PyObject_Str(args);

	bool		converted = false;

	if (so != nullptr)
	{
		VQ_TRY();
		{
			sv = SerpUnicode_AsString(so);
			converted = true;
		}
		VQ_CATCH();
		{
			FlushErrorState();
		}
		VQ_END_TRY();
	}
	// Reached when str() raised or the text could not be converted. The level is raised to ERROR,
	// so even serp.debug then ends in an exception.
	if (!converted)
	{
		PyErr_Clear();
		level = ERROR;
		sv = dgettext(TEXTDOMAIN, "could not parse error message in serp.elog");
	}

	MemoryContext oldcontext = CurrentMemoryContext;
	bool		failed = false;

	VQ_TRY();
	{
		SerpServerSection server;

		vq_verifymbstr(sv, static_cast<int>(strlen(sv)), false);
		// The "%s" format keeps percent signs in the user's text from being read as format
		// directives.
		elog(level, "%s", sv);
	}
	VQ_CATCH();
	{
		// The error data is copied before FlushErrorState discards the server's state, and the
		// copy is freed only after its message has been used.
		SwitchToMemoryContext(oldcontext);
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		Py_XDECREF(so);
		Serp_exception_set(Serp_exc_error, "%s", edata->message);
		Serp_note_server_error(edata);
		FreeErrorData(edata);
		failed = true;
	}
	VQ_END_TRY();
	// The flag carries the outcome past VQ_END_TRY, so that the function does not return from
	// inside the block.
	if (failed)
		return nullptr;
	Py_XDECREF(so);
	Py_RETURN_NONE;
}

PyObject *
serp_debug(PyObject *, PyObject *args)
{
	return serp_output(DEBUG2, args);
}

PyObject *
serp_log(PyObject *, PyObject *args)
{
	return serp_output(LOG, args);
}

PyObject *
serp_info(PyObject *, PyObject *args)
{
	return serp_output(INFO, args);
}

PyObject *
serp_notice(PyObject *, PyObject *args)
{
	return serp_output(NOTICE, args);
}

PyObject *
serp_warning(PyObject *, PyObject *args)
{
	return serp_output(WARNING, args);
}

PyObject *
serp_error(PyObject *, PyObject *args)
{
	return serp_output(ERROR, args);
}

PyObject *
serp_fatal(PyObject *, PyObject *args)
{
	return serp_output(FATAL, args);
}

/* Runs a quoting routine of the server; a server error becomes serp.Error. */
template<typename Quote>
PyObject *
serp_quote(Quote quote)
{
	PyObject   *ret = nullptr;

	if (Serp_stop_refuses_call())
		return nullptr;

	VQ_TRY();
	{
		SerpServerSection server;

		// The callable returns a new reference, or null with a Python error set if the string
		// could not be built; either is handed on unchanged.
		ret = quote();
	}
	VQ_CATCH();
	{
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		Serp_exception_set(Serp_exc_error, "%s", edata->message);
		Serp_note_server_error(edata);
		FreeErrorData(edata);
		ret = nullptr;
	}
	VQ_END_TRY();
	return ret;
}

PyObject *
serp_quote_literal(PyObject *, PyObject *args)
{
	const char *str;

	if (!PyArg_ParseTuple(args, "s", &str))
		return nullptr;
	// The quoted copy is freed once the Python string has been made from it. For the input it's
	// the result is 'it''s', with the outer quotes included.
	return serp_quote([&] {
		char	   *quoted = quote_literal_cstr(str);
		PyObject   *r = SerpUnicode_FromString(quoted);

		pfree(quoted);
		return r;
	});
}

PyObject *
serp_quote_nullable(PyObject *, PyObject *args)
{
	const char *str;

	// The "z" format accepts None and delivers it as a null pointer, where "s" would raise a
	// TypeError.
	if (!PyArg_ParseTuple(args, "z", &str))
		return nullptr;
	// None becomes the bare word NULL, without quotes, so that it reads as the SQL null in a query
	// and not as a string.
	if (str == nullptr)
		return SerpUnicode_FromString("NULL");
	return serp_quote([&] {
		char	   *quoted = quote_literal_cstr(str);
		PyObject   *r = SerpUnicode_FromString(quoted);

		pfree(quoted);
		return r;
	});
}

PyObject *
serp_quote_ident(PyObject *, PyObject *args)
{
	const char *str;

	if (!PyArg_ParseTuple(args, "s", &str))
		return nullptr;
	// Nothing is freed here, unlike in the literal functions: quote_identifier can return its
	// argument itself when no quotes are needed, and that memory belongs to the Python string.
	return serp_quote([&] { return SerpUnicode_FromString(quote_identifier(str)); });
}

// The functions written in this file turn server errors into exceptions through serp_output or
// serp_quote and are entered by way of Serp_checked. The SPI, subtransaction and cursor functions
// use Serp_guarded instead. The row of nulls ends the table.
PyMethodDef serp_methods[] = {
	{"debug", Serp_checked<serp_debug>, METH_VARARGS, nullptr},
	{"log", Serp_checked<serp_log>, METH_VARARGS, nullptr},
	{"info", Serp_checked<serp_info>, METH_VARARGS, nullptr},
	{"notice", Serp_checked<serp_notice>, METH_VARARGS, nullptr},
	{"warning", Serp_checked<serp_warning>, METH_VARARGS, nullptr},
	{"error", Serp_checked<serp_error>, METH_VARARGS, nullptr},
	{"fatal", Serp_checked<serp_fatal>, METH_VARARGS, nullptr},
	{"prepare", Serp_guarded<Serp_spi_prepare>, METH_VARARGS, nullptr},
	{"execute", Serp_guarded<Serp_spi_execute>, METH_VARARGS, nullptr},
	{"quote_literal", Serp_checked<serp_quote_literal>, METH_VARARGS, nullptr},
	{"quote_nullable", Serp_checked<serp_quote_nullable>, METH_VARARGS, nullptr},
	{"quote_ident", Serp_checked<serp_quote_ident>, METH_VARARGS, nullptr},
	{"subtransaction", Serp_guarded<Serp_subtransaction_new>, METH_NOARGS, nullptr},
	{"cursor", Serp_guarded<Serp_cursor>, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr}
};

// The size of -1 tells Python that the module keeps its state in global variables, here the
// exception classes and their hash table.
PyModuleDef serp_module = {
	PyModuleDef_HEAD_INIT, "serp", nullptr, -1, serp_methods, nullptr, nullptr, nullptr, nullptr
};

PyMethodDef serp_exc_methods[] = {
	{nullptr, nullptr, 0, nullptr}
};

PyModuleDef serp_exc_module = {
	PyModuleDef_HEAD_INIT, "spiexceptions", nullptr, -1, serp_exc_methods, nullptr, nullptr, nullptr, nullptr
};

// Creates one subclass of base per condition, adds it to mod and records it under its packed
// SQLSTATE. Serp_spi_exceptions must already exist.
void
serp_make_sqlstate_classes(PyObject *mod, PyObject *base)
{
	for (const SerpConditionName &cond : serp_condition_names)
	{
		PyObject   *dict = PyDict_New();

		if (dict == nullptr)
			Serp_elog_error("could not generate SPI exceptions");
		// The dictionary becomes the namespace of the class, so Python code can read sqlstate from
		// the class as well as from a caught exception.
		PyObject   *sqlstate = PyUnicode_FromString(cond.sqlstate);

		if (sqlstate == nullptr || PyDict_SetItemString(dict, "sqlstate", sqlstate) < 0)
			Serp_elog_error("could not generate SPI exceptions");
		Py_DECREF(sqlstate);

		char		qualified[128];

		// PyErr_NewException requires a dotted name. The prefix takes 14 of the 127 usable
		// characters, leaving 113 for the class name.
		snprintf(qualified, sizeof(qualified), "spiexceptions.%s", cond.classname);

		PyObject   *exc = PyErr_NewException(qualified, base, dict);

		Py_DECREF(dict);
		if (exc == nullptr)
			Serp_elog_error("could not generate SPI exceptions");
		// PyModule_AddObject takes over one reference when it succeeds; the other one stays with
		// the hash entry.
		Py_INCREF(exc);
		PyModule_AddObject(mod, cond.classname, exc);

		const char *s = cond.sqlstate;
		const PackedSqlState code = MAKE_SQLSTATE(s[0], s[1], s[2], s[3], s[4]);
		bool		found;
		// If two conditions share an SQLSTATE, the second finds the existing entry and its class
		// replaces the first in the table, though both remain in the module.
		auto	   *entry = static_cast<SerpConditionEntry *>(hash_search(Serp_spi_exceptions, &code,
																		  HASH_ACTION_ENTER, &found));

		entry->exc = exc;
	}
}

// The order matters: SPIError has to exist as the base class and the hash table has to be created
// before serp_make_sqlstate_classes fills it. Failures are raised as server errors, which
// PyInit_serp catches.
void
serp_make_exception_classes(PyObject *mod)
{
	PyObject   *excmod = PyModule_Create(&serp_exc_module);

	if (excmod == nullptr || PyModule_AddObject(mod, "spiexceptions", excmod) < 0)
		Serp_elog_error("could not add the spiexceptions module");
	Py_INCREF(excmod);
	serp_spiexceptions_module = excmod;

	Serp_exc_error = PyErr_NewException("serp.Error", nullptr, nullptr);
	Serp_exc_fatal = PyErr_NewException("serp.Fatal", nullptr, nullptr);
	Serp_exc_spi_error = PyErr_NewException("serp.SPIError", nullptr, nullptr);
	if (Serp_exc_error == nullptr || Serp_exc_fatal == nullptr || Serp_exc_spi_error == nullptr)
		Serp_elog_error("could not create the base SPI exceptions");
	Py_INCREF(Serp_exc_error);
	PyModule_AddObject(mod, "Error", Serp_exc_error);
	Py_INCREF(Serp_exc_fatal);
	PyModule_AddObject(mod, "Fatal", Serp_exc_fatal);
	Py_INCREF(Serp_exc_spi_error);
	PyModule_AddObject(mod, "SPIError", Serp_exc_spi_error);

	DynaHashControl hash_ctl;

	memset(&hash_ctl, 0, sizeof(hash_ctl));
	hash_ctl.key_size = sizeof(PackedSqlState);
	hash_ctl.entry_size = sizeof(SerpConditionEntry);
	hash_ctl.hash = tag_hash;
	Serp_spi_exceptions = hash_create("SPI exceptions", 256, &hash_ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	serp_make_sqlstate_classes(excmod, Serp_exc_spi_error);
}

}								/* namespace */

extern "C" PyObject *
PyInit_serp(void)
{
	PyObject   *m = PyModule_Create(&serp_module);

	if (m == nullptr)
		return nullptr;

	/* Set-up runs inside the first handler call; an error here is reported there. */
	bool		failed = false;

	VQ_TRY();
	{
		serp_make_exception_classes(m);
	}
	VQ_CATCH();
	{
		FlushErrorState();
		failed = true;
	}
	VQ_END_TRY();
	if (failed)
	{
		Py_DECREF(m);
		// Python demands that a module initializer returning null has set an exception, so one is
		// supplied if the failure left none.
		if (!PyErr_Occurred())
			PyErr_SetString(PyExc_RuntimeError, "could not create the exception classes of serp");
		return nullptr;
	}
	return m;
}

// Readies the extension types, then binds serp in Serp_interp_globals. Serp_procedure_compile
// copies that dictionary, so functions compiled afterwards see serp without importing it.
void
Serp_init_serp(void)
{
	Serp_plan_result_init_types();
	Serp_subtransaction_init_type();
	Serp_cursor_init_type();
	if (PyType_Ready(&SerpPlan_Type) < 0)
		elog(ERROR, "could not initialize Serp_PlanType");
	if (PyType_Ready(&SerpResult_Type) < 0)
		elog(ERROR, "could not initialize Serp_ResultType");
	if (PyType_Ready(&SerpSubtransaction_Type) < 0)
		elog(ERROR, "could not initialize Serp_SubtransactionType");
	if (PyType_Ready(&SerpCursor_Type) < 0)
		elog(ERROR, "could not initialize Serp_CursorType");

	// PyImport_AddModule does not run PyInit_serp: it returns the entry in sys.modules, or makes
	// an empty module if there is none. The real module must therefore have been imported before.
	// The reference is borrowed, hence the Py_INCREF below.
	PyObject   *serp = PyImport_AddModule("serp");

	if (serp == nullptr)
		Serp_elog_error("could not import \"serp\" module");
	Py_INCREF(serp);
	if (PyDict_SetItemString(Serp_interp_globals, "serp", serp) < 0 || PyErr_Occurred())
		Serp_elog_error("could not import \"serp\" module");
}
