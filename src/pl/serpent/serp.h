/*
 * serp.h
 *	  The internal interface of serpent3, the Python 3 language plug-in.
 *
 * Python.h comes first (it sets feature macros the C library reads).  No
 * server error ever unwinds through a frame of libpython: every routine
 * that Python calls catches our errors at its top and turns them into a
 * Python exception, and every call into Python is followed by a test for a
 * pending exception.
 */
#ifndef VQ_SERP_H
#define VQ_SERP_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define TEXTDOMAIN "serpent-9.3"

#include "vortaq.h"

#include <csignal>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "executor/spi.h"
#include "nodes/vq_list.h"
#include "storage/itemptr.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/resowner.h"

/* ---------------- serp_main ---------------- */

struct SerpProcedureRecord;

/* One active call of the plug-in, innermost first. */
struct SerpExecFrame
{
	SerpProcedureRecord *curr_proc;	/* none while the procedure is looked up */
	MemoryContext scratch_ctx;	/* "Serpent scratch context" */
	bool		spi_finished;	/* SPI_finish ran: the result is being converted */
	SerpExecFrame *next;
};

extern PyObject *Serp_interp_globals;
extern SerpExecFrame *Serp_current_execution_context(void);
extern void *Serp_malloc(size_t bytes);
extern void *Serp_malloc0(size_t bytes);
extern char *Serp_strdup(const char *str);
extern void Serp_free(void *ptr);

/*
 * True while Python code of this plug-in runs (and not a server call made
 * from it): a cancel arriving then raises Python's interrupt.
 */
extern volatile sig_atomic_t Serp_in_python;
/* How many server calls made from Python code are under way. */
extern int	Serp_server_depth;
/*
 * The server's error for an interrupt that stopped Python code waits until
 * the code has unwound: Serp_raise_pending_interrupt raises it (when one
 * waits).  Serp_interrupt_error_first, called before a Python error is
 * reported, raises it in that error's place, whatever the code made of the
 * interrupt, or else has the interrupt check answer a KeyboardInterrupt.
 * Inside a server call made from the code it raises a copy, so that the
 * interrupt still holds when the call's error returns to the code.
 *
 * Once an interrupt has stopped the code, it is raised again at every one
 * of Python's checks until the outermost call of the plug-in ends
 * (Serp_interrupt_call_ended): code that catches it cannot go on.
 * Serp_python_entered arms Python's interrupt when the code resumes while
 * an interrupt is pending, one that came while the server worked.
 * Serp_interrupt_after_python, called when Python code has returned a
 * result, drops the result and raises the interrupt's error (or ends the
 * session for a termination) when an interrupt holds.
 */
extern bool Serp_interrupt_waiting(void);
extern void Serp_raise_pending_interrupt(void);
extern void Serp_interrupt_error_first(void);
extern void Serp_python_entered(void);
extern void Serp_interrupt_after_python(PyObject *result);
extern void Serp_interrupt_call_started(void);
extern void Serp_interrupt_call_ended(void);

/*
 * A stop that reached a server call made from Python (its cancel or
 * statement timeout raised 57014 there) is a stop of the code: whatever
 * the code makes of the call's exception, the stop stays pending as if
 * the interrupt had come in Python.  Serp_note_server_error, called for
 * every server error turned into a Python exception, keeps it.  Once a
 * stop is pending, Serp_stop_refuses_call fails a server call at once: a
 * copy of the kept error as the call's Python exception (true returned),
 * or for a termination or a lost client the session's end.
 */
extern void Serp_note_server_error(const ErrorData *edata);
extern bool Serp_stop_refuses_call(void);

/*
 * Python code that runs after the call's SPI connection ended (the result's
 * or a trigger row's conversion: __str__, __iter__, __del__) runs no query:
 * true, with serp.SPIError set, for a server call that needs SPI then.
 */
extern bool Serp_spi_refuses_call(void);

/*
 * The serp module serves only the thread that runs the plug-in's function,
 * while it runs: false, with a Python exception set, for any other caller.
 */
extern bool Serp_module_call_allowed(void);
/* Whether the caller is the backend's own thread (no exception set). */
extern bool Serp_on_backend_thread(void);

/* Runs Python code with the interrupt armed; returns what the call gives. */
struct SerpPythonSection
{
	sig_atomic_t saved;

	SerpPythonSection() : saved(Serp_in_python)
	{
		Serp_in_python = 1;
		if (saved == 0)
			Serp_python_entered();
	}
	~SerpPythonSection() { Serp_in_python = saved; }
	SerpPythonSection(const SerpPythonSection &) = delete;
	SerpPythonSection &operator=(const SerpPythonSection &) = delete;
};

/* Server work done from Python: the interrupt is not armed meanwhile. */
struct SerpServerSection
{
	sig_atomic_t saved;

	SerpServerSection() : saved(Serp_in_python)
	{
		Serp_in_python = 0;
		Serp_server_depth++;
	}
	~SerpServerSection()
	{
		Serp_server_depth--;
		Serp_in_python = saved;
		if (saved != 0)
			Serp_python_entered();
	}
	SerpServerSection(const SerpServerSection &) = delete;
	SerpServerSection &operator=(const SerpServerSection &) = delete;
};

/* ---------------- serp_typeio ---------------- */

struct SerpInConverter;
struct SerpOutConverter;

typedef PyObject *(*SerpInFunc) (SerpInConverter *arg, Datum value);
typedef Datum (*SerpOutFunc) (SerpOutConverter *arg, int32 typmod, PyObject *obj);

/* Server value to Python object. */
struct SerpInConverter
{
	SerpInFunc	func;
	FunctionLookupInfo typfunc;	/* the type's output function */
	Oid			typoid;
	int32		typmod;
	Oid			typioparam;
	bool		typbyval;
	int16		typlen;
	char		typalign;
	SerpInConverter *elm;
};

/* Python object to server value. */
struct SerpOutConverter
{
	SerpOutFunc func;
	FunctionLookupInfo typfunc;	/* the type's input function */
	Oid			typoid;
	int32		typmod;
	Oid			typioparam;
	bool		typbyval;
	int16		typlen;
	char		typalign;
	SerpOutConverter *elm;
	void	   *domain_extra;		/* the domain check's cache */
};

/* Row state of a SerpTypeInfo. */
constexpr int SERP_ROW_UNKNOWN = -1;
constexpr int SERP_ROW_SCALAR = 0;
constexpr int SERP_ROW_READY = 1;
constexpr int SERP_ROW_LATER = 2;

struct SerpTypeInfo
{
	SerpInConverter in_d;		/* scalar input */
	SerpInConverter *in_r;		/* per-column input */
	int			in_natts;
	SerpOutConverter out_d;		/* scalar output; typoid/typmod kept in the row form */
	SerpOutConverter *out_r;
	int			out_natts;
	int			is_rowtype;
	Oid			typ_relid;
	TransactionId typrel_xmin;
	ItemPointerData typrel_tid;
};

extern void Serp_typeinfo_init(SerpTypeInfo *info);
extern void Serp_typeinfo_dealloc(SerpTypeInfo *info);
extern void Serp_input_datum_func(SerpTypeInfo *info, Oid typeOid, HeapTuple typeTup);
extern void Serp_output_datum_func(SerpTypeInfo *info, HeapTuple typeTup);
extern void Serp_input_tuple_funcs(SerpTypeInfo *info, TupleDesc desc);
extern void Serp_output_tuple_funcs(SerpTypeInfo *info, TupleDesc desc);
extern void Serp_output_record_funcs(SerpTypeInfo *info, TupleDesc desc);
extern PyObject *SerpDict_FromTuple(SerpTypeInfo *info, HeapTuple tuple, TupleDesc desc);
extern Datum SerpObject_ToCompositeDatum(SerpTypeInfo *info, TupleDesc desc, PyObject *obj);
extern Datum Serp_null_input(SerpOutConverter *conv, int32 typmod);
extern PyObject *SerpUnicode_Bytes(PyObject *str);
extern char *SerpUnicode_AsString(PyObject *str);
extern PyObject *SerpUnicode_FromString(const char *s);

/* ---------------- serp_procedure ---------------- */

struct SerpProcedureRecord
{
	char	   *proname;		/* SQL name, none for an inline block */
	char	   *pyname;
	TransactionId fn_xmin;
	ItemPointerData fn_tid;
	bool		fn_readonly;
	SerpTypeInfo result;
	bool		is_setof;
	PyObject   *setof;			/* iterator of the set in progress */
	char	   *src;			/* munged source */
	char	  **argnames;
	SerpTypeInfo args[FUNC_MAX_ARGS];
	int			nargs;
	PyObject   *code;
	PyObject   *statics;		/* SD */
	PyObject   *globals;
};

extern SerpProcedureRecord *Serp_procedure_get(Oid fn_oid, Oid fn_rel, bool is_trigger);
extern void Serp_procedure_compile(SerpProcedureRecord *proc, const char *src);
extern void Serp_procedure_delete(SerpProcedureRecord *proc);
extern const char *Serp_procedure_name(SerpProcedureRecord *proc);
extern void init_procedure_caches(void);
extern char *Serp_procedure_munge_source(const char *name, const char *src);

/* ---------------- serp_exec ---------------- */

extern Datum Serp_exec_function(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc);
extern HeapTuple Serp_exec_trigger(FunctionCallFrame *fcinfo, SerpProcedureRecord *proc);

/* ---------------- serp_elog ---------------- */

[[noreturn]] extern void Serp_elog_error(const char *fmt, ...) vq_attribute_printf(1, 2);
extern void Serp_elog(int elevel, const char *fmt, ...) vq_attribute_printf(2, 3);
extern void Serp_exception_set(PyObject *exc, const char *fmt, ...) vq_attribute_printf(2, 3);
extern void Serp_exception_set_plural(PyObject *exc, const char *fmt_singular, const char *fmt_plural,
									  unsigned long n, ...) vq_attribute_printf(3, 5)
	vq_attribute_printf(2, 5);
extern char *Serp_source_line(const char *src, int lineno);

/* ---------------- serp_serpmodule ---------------- */

extern PyObject *Serp_exc_error;
extern PyObject *Serp_exc_fatal;
extern PyObject *Serp_exc_spi_error;
extern DynaHashTable *Serp_spi_exceptions;

struct SerpConditionEntry
{
	PackedSqlState sqlstate;
	PyObject   *exc;
};

extern "C" PyObject *PyInit_serp(void);
extern void Serp_init_serp(void);

/* ---------------- serp_spi, plan and result objects ---------------- */

struct SerpPlanObject
{
	PyObject_HEAD
	SPIPlanPtr	plan;
	int			nargs;
	Oid		   *types;
	Datum	   *values;
	SerpTypeInfo *args;
};

struct SerpResultObject
{
	PyObject_HEAD
	PyObject   *nrows;
	PyObject   *rows;
	PyObject   *status;
	TupleDesc	tupdesc;
};

extern PyTypeObject SerpPlan_Type;
extern PyTypeObject SerpResult_Type;
extern PyTypeObject SerpCursor_Type;
extern PyTypeObject SerpSubtransaction_Type;

/*
 * Objects dropped on a thread other than the backend's leave their
 * server-side parts for the backend's thread: Serp_free_dropped frees them
 * there (it does nothing on another thread).  Serp_drop_later frees a
 * cursor's name and converters now, or later when dropped elsewhere.
 */
extern void Serp_free_dropped(void);
extern void Serp_drop_later(char *portalname, const SerpTypeInfo &info);

/* Whether the current procedure runs its queries read-only (not volatile). */
extern bool Serp_current_readonly(void);
extern void Serp_plan_result_init_types(void);
extern void Serp_cursor_init_type(void);
extern void Serp_subtransaction_init_type(void);
extern PyObject *Serp_plan_new(void);
extern bool is_SerpPlanObject(PyObject *ob);
extern PyObject *Serp_result_new(void);
extern PyObject *Serp_spi_prepare(PyObject *self, PyObject *args);
extern PyObject *Serp_spi_execute(PyObject *self, PyObject *args);
extern PyObject *Serp_cursor(PyObject *self, PyObject *args);
extern PyObject *Serp_subtransaction_new(PyObject *self, PyObject *unused);

/*
 * The guard of one server operation run for Python: an internal
 * subtransaction around the work; a server error inside becomes the Python
 * exception of its condition and the routine returns `failure`.
 */
extern void Serp_spi_subtransaction_begin(MemoryContext oldcontext, ResourceOwner oldowner);
extern void Serp_spi_subtransaction_commit(MemoryContext oldcontext, ResourceOwner oldowner);
extern void Serp_spi_subtransaction_abort(MemoryContext oldcontext, ResourceOwner oldowner);
/* Sets the Python exception of the report's condition, its data attached. */
extern void Serp_spi_exception_from(const ErrorData *edata);

/* Fills the value slots of a plan from a sequence and marks nulls. */
extern void Serp_plan_fill_values(SerpPlanObject *plan, PyObject *list, char *nulls);
extern void Serp_plan_free_values(SerpPlanObject *plan);
/* The argument check of a plan call: false with a TypeError set. */
extern bool Serp_plan_check_args(SerpPlanObject *plan, PyObject *list, const char *what);

template<typename Work, typename OnError>
bool
Serp_guarded_spi_call(Work work, OnError on_error)
{
	if (Serp_stop_refuses_call() || Serp_spi_refuses_call())
		return false;

	MemoryContext oldcontext = CurrentMemoryContext;
	ResourceOwner oldowner = CurrentResourceOwner;
	SerpServerSection server;
	bool		ok = true;

	Serp_spi_subtransaction_begin(oldcontext, oldowner);
	VQ_TRY();
	{
		work();
		Serp_spi_subtransaction_commit(oldcontext, oldowner);
	}
	VQ_CATCH();
	{
		on_error();
		Serp_spi_subtransaction_abort(oldcontext, oldowner);
		ok = false;
	}
	VQ_END_TRY();
	return ok;
}

template<typename Work>
bool
Serp_guarded_spi_call(Work work)
{
	return Serp_guarded_spi_call(work, [] {});
}

/*
 * The top of every routine Python calls: a server error that no inner guard
 * turned into a Python exception stops here and becomes serp.Error (or
 * stays the Python exception already pending), so that nothing unwinds
 * through Python's frames.
 */
extern void Serp_error_to_exception(MemoryContext oldcontext);

template<typename Body>
PyObject *
Serp_py_boundary(Body body)
{
	MemoryContext oldcontext = CurrentMemoryContext;
	PyObject   *result = nullptr;

	VQ_TRY();
	{
		result = body();
	}
	VQ_CATCH();
	{
		Serp_error_to_exception(oldcontext);
		result = nullptr;
	}
	VQ_END_TRY();
	return result;
}

template<PyObject *(*F) (PyObject *, PyObject *)>
PyObject *
Serp_guarded(PyObject *self, PyObject *args)
{
	if (!Serp_module_call_allowed())
		return nullptr;
	return Serp_py_boundary([&] {
		Serp_free_dropped();
		return F(self, args);
	});
}

/* A routine of the serp module that needs no guard, refused to other callers all the same. */
template<PyObject *(*F) (PyObject *, PyObject *)>
PyObject *
Serp_checked(PyObject *self, PyObject *args)
{
	if (!Serp_module_call_allowed())
		return nullptr;
	return F(self, args);
}

/* ---------------- serp_subxactobject ---------------- */

struct SerpSubtransactionFrame
{
	MemoryContext oldcontext;
	ResourceOwner oldowner;
};

extern List *explicit_subtransactions;

#endif							/* VQ_SERP_H */
