/*
 * serp_main.cpp
 *	  serpent3: the entry points the server calls, the once-per-load and
 *	  once-per-session set-up, the stack of execution contexts and the
 *	  long-lived allocation helpers.
 *
 * libpython is loaded again with RTLD_GLOBAL when the library loads, so
 * that Python's own extension modules (built without a link to libpython)
 * find its symbols.  The interpreter starts at the first handler call of a
 * backend, without Python's signal handlers: the server keeps its own.  A
 * signal that arrives while Python code runs asks Python to call
 * serp_interrupt_check at its next check; that runs the server's own signal
 * handlers and stops the Python code only when the server has an interrupt
 * to act on (a cancel, a timeout that fired, a termination).  An alarm that
 * finds no timeout due (the timer may outlive the last timeout) lets the
 * code run on.  The server's own error for the interrupt is raised once the
 * Python code has unwound, never the KeyboardInterrupt that carried it.
 * Once stopped, the code is stopped again at every check until the
 * outermost call of the plug-in ends, so that code which catches the
 * KeyboardInterrupt (or runs on in a finally clause) cannot go on.  While a
 * call runs, a timer looks every half second whether the client closed its
 * connection: Python code that never talks to the client would otherwise
 * outlive it, perhaps for ever.
 *
 * A backend runs one session on one thread; Python code may start threads
 * of its own, but the serp module serves only the backend's thread while
 * one of our calls runs, and refuses every other caller with a Python
 * exception before it reaches the server's state.
 */
#include "serp.h"

#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "port/vq_signal.h"
#include "utils/c_callback.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/timeout.h"

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <poll.h>

VQ_MODULE_MAGIC

extern "C" void _VQ_init(void);

PyObject   *Serp_interp_globals = nullptr;
volatile sig_atomic_t Serp_in_python = 0;
int			Serp_server_depth = 0;

namespace
{

int			serp_version_bitmask_data = 0;
int		   *serp_version_bitmask_ptr = nullptr;
const int	serp_python_version = 3;
bool		serp_initialized = false;
SerpExecFrame *serp_exec_ctx = nullptr;

/*
 * Python's interrupt handler runs the server's interrupt processing through
 * this boundary (made once per session in TopMemoryContext), which keeps the
 * error a cancel or timeout gave until the server raises it; while it holds
 * one, the handler stops the code again at every call.
 */
vq::CallbackBoundary *serp_interrupt_boundary = nullptr;

/* An interrupt stopped the running code: it is stopped again until the outermost call ends. */
bool		serp_stopping = false;

/* The backend's own thread, the only one the serp module serves. */
unsigned long serp_backend_thread = 0;

/* How often a running call looks whether the client is still there. */
constexpr int serp_client_check_ms = 500;
TimeoutReason serp_client_check_timeout = MAX_TIMEOUTS;
volatile sig_atomic_t serp_client_check_due = 0;

/* The timer's handler: runs in the alarm's signal handler, so only notes it. */
void
serp_client_check_fired(void)
{
	serp_client_check_due = 1;
}

/* Whether the client closed its end of the connection (its data unread). */
bool
serp_client_gone(void)
{
	if (MyProcPort == nullptr || MyProcPort->client_socket < 0)
		return false;

	struct pollfd pfd = {MyProcPort->client_socket, POLLRDHUP, 0};

	return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

/* When the timer fired: a client gone is a lost connection, else the timer runs again. */
void
serp_look_for_client(void)
{
	if (serp_client_check_due == 0)
		return;
	serp_client_check_due = 0;
	if (serp_exec_ctx == nullptr)
		return;
	if (serp_client_gone())
	{
		ClientConnectionLost = true;
		InterruptPending = true;
		return;
	}
	enable_timeout_after(serp_client_check_timeout, serp_client_check_ms);
}

/* A termination or a lost client: the session ends once the code has unwound. */
bool
serp_session_ending(void)
{
	return ProcDiePending || ClientConnectionLost;
}

/* Called by the signal layer for every signal that arrives (async-signal-safe). */
void
serp_signal_arrived(int signo)
{
	if (Serp_in_python && (signo == SIGINT || signo == SIGALRM || signo == SIGTERM))
		(void) PyErr_SetInterruptEx(SIGINT);
}

/*
 * Python's handler for the interrupt serp_signal_arrived raised; it runs in
 * the main thread at Python's next check.  The server's handlers for the
 * signals that came run first (an alarm's handler marks the timeouts that
 * fired); then a termination stops the code at once, to end the session
 * after it unwinds, and a cancel or timeout is processed as the interrupt
 * check would, its error kept for the server to raise.  Anything else (an
 * alarm with no timeout due, a cancel meant for an earlier statement) lets
 * the code run on.
 */
PyObject *
serp_interrupt_check(PyObject *, PyObject *)
{
	vqwin32_dispatch_queued_signals();
	serp_look_for_client();
	if (!serp_stopping && !serp_interrupt_boundary->failed() &&
		(!InterruptPending || InterruptHoldoffCount != 0 || CritSectionCount != 0))
		Py_RETURN_NONE;
	if (!serp_stopping && !serp_interrupt_boundary->failed() && !serp_session_ending())
	{
		const bool	ran_on = serp_interrupt_boundary->run(false, [] {
			ProcessInterrupts();
			return true;
		});

		if (ran_on)
			Py_RETURN_NONE;
	}
	/* Asked for again at once: the next check stops the code again. */
	serp_stopping = true;
	(void) PyErr_SetInterruptEx(SIGINT);
	PyErr_SetNone(PyExc_KeyboardInterrupt);
	return nullptr;
}

PyMethodDef serp_interrupt_check_def = {"serp_interrupt_check", serp_interrupt_check, METH_VARARGS, nullptr};

void
serp_push_execution_context(void)
{
	auto	   *ctx = static_cast<SerpExecFrame *>(Serp_malloc(sizeof(SerpExecFrame)));

	ctx->curr_proc = nullptr;
	ctx->scratch_ctx = AllocSetContextCreate(TopTransactionContext, "Serpent scratch context",
											 ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
											 ALLOCSET_DEFAULT_MAXSIZE);
	ctx->next = serp_exec_ctx;
	serp_exec_ctx = ctx;
}

void
serp_pop_execution_context(void)
{
	SerpExecFrame *ctx = serp_exec_ctx;

	if (ctx == nullptr)
		elog(ERROR, "no Python function is currently executing");
	serp_exec_ctx = ctx->next;
	MemoryContextDelete(ctx->scratch_ctx);
	Serp_free(ctx);
}

void
serp_setup_main_globals(void)
{
	PyObject   *mainmod = PyImport_AddModule("__main__");

	if (mainmod == nullptr || PyErr_Occurred())
		Serp_elog_error("could not import \"__main__\" module");
	Py_INCREF(mainmod);
	Serp_interp_globals = PyModule_GetDict(mainmod);
	Py_INCREF(Serp_interp_globals);
	Py_DECREF(mainmod);

	PyObject   *gd = PyDict_New();

	if (gd == nullptr)
		Serp_elog_error("could not create globals");
	PyDict_SetItemString(Serp_interp_globals, "GD", gd);
	Py_DECREF(gd);
	if (Serp_interp_globals == nullptr || PyErr_Occurred())
		Serp_elog_error("could not initialize globals");
}

void
serp_initialize(void)
{
	if (serp_version_bitmask_ptr == nullptr || *serp_version_bitmask_ptr != (1 << serp_python_version))
		ereport(FATAL, (errmsg("multiple Python libraries are present in session"),
						errdetail("Only one Python major version can be used in one session.")));
	if (serp_initialized)
	{
		/*
		 * An interrupt raised just as earlier Python code returned is stale:
		 * the server has handled (or still holds) the signal itself.
		 */
		if (PyErr_CheckSignals() < 0)
			PyErr_Clear();
		Serp_raise_pending_interrupt();
		return;
	}

	{
		MemoryContext caller = SwitchToMemoryContext(TopMemoryContext);

		serp_interrupt_boundary = new (palloc(sizeof(vq::CallbackBoundary))) vq::CallbackBoundary();
		SwitchToMemoryContext(caller);
	}
	PyImport_AppendInittab("serp", PyInit_serp);
	Py_InitializeEx(0);
	serp_backend_thread = PyThread_get_thread_ident();
	serp_client_check_timeout = RegisterTimeout(TIMEOUT_FIRST_USER, serp_client_check_fired);

	/*
	 * Python calls a handler for its interrupt only while one is set for
	 * SIGINT at the Python level.  Setting it also installs Python's signal
	 * catcher in the kernel; the server's own catcher is put back at once,
	 * so that the signal itself stays ours.
	 */
	struct sigaction ours;

	sigaction(SIGINT, nullptr, &ours);

	PyObject   *sigmod = PyImport_ImportModule("signal");
	PyObject   *handler = sigmod != nullptr ? PyCFunction_New(&serp_interrupt_check_def, nullptr) : nullptr;
	PyObject   *done = handler != nullptr ? PyObject_CallMethod(sigmod, "signal", "iO", SIGINT, handler) : nullptr;

	sigaction(SIGINT, &ours, nullptr);
	Py_XDECREF(done);
	Py_XDECREF(handler);
	Py_XDECREF(sigmod);
	PyErr_Clear();
	PyObject   *serpmod = PyImport_ImportModule("serp");

	Py_XDECREF(serpmod);
	serp_setup_main_globals();
	Serp_init_serp();
	if (PyErr_Occurred())
		Serp_elog(FATAL, "untrapped error in initialization");
	init_procedure_caches();
	serp_initialized = true;
	explicit_subtransactions = NIL;
	serp_exec_ctx = nullptr;
	vq_signal_arrival_hook = serp_signal_arrived;
}

void
serp_error_callback(void *)
{
	SerpExecFrame *ctx = serp_exec_ctx;

	if (ctx != nullptr && ctx->curr_proc != nullptr)
		errcontext("Serpent function \"%s\"", Serp_procedure_name(ctx->curr_proc));
}

void
serp_inline_error_callback(void *)
{
	errcontext("Serpent anonymous code block");
}

}								/* namespace */

bool
Serp_interrupt_waiting(void)
{
	return serp_interrupt_boundary != nullptr && serp_interrupt_boundary->failed();
}

void
Serp_raise_pending_interrupt(void)
{
	if (serp_interrupt_boundary != nullptr)
		serp_interrupt_boundary->rethrow_if_failed();
}

void
Serp_interrupt_error_first(void)
{
	if (Serp_interrupt_waiting() && Serp_server_depth > 0)
	{
		/*
		 * A server call made from the code fails with the interrupt's error;
		 * the error itself stays kept for the end of the code.
		 */
		const ErrorData *kept = serp_interrupt_boundary->report();

		PyErr_Clear();
		ereport(ERROR, (errcode(kept->sqlerrcode),
						errmsg_internal("%s", kept->message != nullptr ? kept->message : "")));
	}
	if (Serp_interrupt_waiting())
	{
		PyErr_Clear();
		Serp_raise_pending_interrupt();
	}
	if (!InterruptPending || !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
		return;
	PyErr_Clear();
	InterruptCheck();
	PyErr_SetNone(PyExc_KeyboardInterrupt);
}

void
Serp_python_entered(void)
{
	if (serp_stopping || InterruptPending || serp_client_check_due != 0 || Serp_interrupt_waiting())
		(void) PyErr_SetInterruptEx(SIGINT);
}

void
Serp_interrupt_after_python(PyObject *result)
{
	const bool	ending = serp_stopping && serp_session_ending();

	if (!ending && !Serp_interrupt_waiting())
		return;
	Py_XDECREF(result);
	Serp_raise_pending_interrupt();
	InterruptPending = true;
	InterruptCheck();
	/* Interrupts held off here: the session ends at the next check. */
	if (ProcDiePending)
		ereport(ERROR, (errcode(ERRCODE_ADMIN_SHUTDOWN),
						errmsg("terminating connection due to administrator command")));
	ereport(ERROR, (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("connection to client lost")));
}

/*
 * The client check's timer is left running when a call ends: a statement
 * that calls a function once a row arms it once, not once a call, and an
 * alarm after the last call finds nothing to do.
 */
void
Serp_interrupt_call_started(void)
{
	if (serp_exec_ctx != nullptr || serp_client_check_timeout == MAX_TIMEOUTS ||
		vq_timeout_active(serp_client_check_timeout))
		return;
	serp_client_check_due = 0;
	enable_timeout_after(serp_client_check_timeout, serp_client_check_ms);
}

void
Serp_interrupt_call_ended(void)
{
	if (serp_exec_ctx == nullptr)
		serp_stopping = false;
}

bool
Serp_on_backend_thread(void)
{
	return PyThread_get_thread_ident() == serp_backend_thread;
}

bool
Serp_module_call_allowed(void)
{
	if (Serp_on_backend_thread() && serp_exec_ctx != nullptr)
		return true;
	PyErr_SetString(PyExc_RuntimeError,
					"the serp module serves only the thread that runs the Serpent function, while it runs");
	return false;
}

extern "C" void
_VQ_init(void)
{
	/* Python's extension modules resolve libpython's symbols globally. */
	(void) dlopen("libpython3.11.so.1.0", RTLD_NOW | RTLD_GLOBAL);

	int		  **bitmask_slot = reinterpret_cast<int **>(find_rendezvous_variable("serpent_version_bitmask"));

	if (*bitmask_slot == nullptr)
		*bitmask_slot = &serp_version_bitmask_data;
	serp_version_bitmask_ptr = *bitmask_slot;
	*serp_version_bitmask_ptr |= (1 << serp_python_version);

	vq_bindtextdomain(TEXTDOMAIN);

	void	  **version_slot = find_rendezvous_variable("serpent_python_version");

	if (*version_slot == nullptr)
	{
		*version_slot = const_cast<int *>(&serp_python_version);
		return;
	}
	const int	other = *static_cast<const int *>(*version_slot);

	if ((*serp_version_bitmask_ptr & (1 << other)) != 0)
		return;
	ereport(FATAL, (errmsg("Python major version mismatch in session"),
					errdetail("This session has previously used Python major version %d, and it is now attempting "
							  "to use Python major version %d.", other, serp_python_version),
					errhint("Start a new session to use a different Python major version.")));
}

SerpExecFrame *
Serp_current_execution_context(void)
{
	if (serp_exec_ctx == nullptr)
		elog(ERROR, "no Python function is currently executing");
	return serp_exec_ctx;
}

void *
Serp_malloc(size_t bytes)
{
	return MemoryContextAlloc(TopMemoryContext, bytes);
}

void *
Serp_malloc0(size_t bytes)
{
	return MemoryContextAllocZero(TopMemoryContext, bytes);
}

char *
Serp_strdup(const char *str)
{
	return MemoryContextStrdup(TopMemoryContext, str);
}

void
Serp_free(void *ptr)
{
	pfree(ptr);
}

VQ_FUNCTION_INFO_V1(serpent3_call_handler)
{
	serp_initialize();
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");

	Serp_interrupt_call_started();
	serp_push_execution_context();
	SerpExecFrame *exec_ctx = serp_exec_ctx;
	ErrorContextEntry callback;

	callback.callback = serp_error_callback;
	callback.arg = nullptr;
	callback.previous = error_context_stack;
	error_context_stack = &callback;

	Datum		retval = 0;

	VQ_TRY();
	{
		const Oid	funcoid = fcinfo->flinfo->fn_oid;

		if (CalledAsTrigger(fcinfo))
		{
			auto	   *tdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);
			SerpProcedureRecord *proc = Serp_procedure_get(funcoid, RelationGetRelid(tdata->relation), true);

			exec_ctx->curr_proc = proc;
			retval = PointerGetDatum(Serp_exec_trigger(fcinfo, proc));
		}
		else
		{
			SerpProcedureRecord *proc = Serp_procedure_get(funcoid, InvalidOid, false);

			exec_ctx->curr_proc = proc;
			retval = Serp_exec_function(fcinfo, proc);
		}
	}
	VQ_CATCH();
	{
		serp_pop_execution_context();
		Serp_interrupt_call_ended();
		PyErr_Clear();
		vq_re_throw();
	}
	VQ_END_TRY();

	error_context_stack = callback.previous;
	serp_pop_execution_context();
	Serp_interrupt_call_ended();
	return retval;
}

VQ_FUNCTION_INFO_V1(serpent3_inline_handler)
{
	auto	   *codeblock = reinterpret_cast<InlineCodeRequest *>(DatumGetPointer(VQ_GETARG_DATUM(0)));

	serp_initialize();
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");

	FunctionLookupInfo flinfo;
	FunctionCallFrame fake_fcinfo;
	SerpProcedureRecord proc;

	memset(&flinfo, 0, sizeof(flinfo));
	memset(&fake_fcinfo, 0, sizeof(fake_fcinfo));
	memset(&proc, 0, sizeof(proc));
	fake_fcinfo.flinfo = &flinfo;
	flinfo.fn_oid = InvalidOid;
	flinfo.fn_mcxt = CurrentMemoryContext;
	proc.pyname = Serp_strdup("__serpent_inline_block");
	proc.result.out_d.typoid = type_oid::void_;

	Serp_interrupt_call_started();
	serp_push_execution_context();
	SerpExecFrame *exec_ctx = serp_exec_ctx;
	ErrorContextEntry callback;

	callback.callback = serp_inline_error_callback;
	callback.arg = nullptr;
	callback.previous = error_context_stack;
	error_context_stack = &callback;

	VQ_TRY();
	{
		Serp_procedure_compile(&proc, codeblock->source_text);
		exec_ctx->curr_proc = &proc;
		(void) Serp_exec_function(&fake_fcinfo, &proc);
	}
	VQ_CATCH();
	{
		serp_pop_execution_context();
		Serp_interrupt_call_ended();
		Serp_procedure_delete(&proc);
		PyErr_Clear();
		vq_re_throw();
	}
	VQ_END_TRY();

	error_context_stack = callback.previous;
	serp_pop_execution_context();
	Serp_interrupt_call_ended();
	Serp_procedure_delete(&proc);
	VQ_RETURN_VOID();
}

VQ_FUNCTION_INFO_V1(serpent3_validator)
{
	const Oid	funcoid = VQ_GETARG_OID(0);

	if (!CheckFunctionValidatorAccess(fcinfo->flinfo->fn_oid, funcoid))
		VQ_RETURN_VOID();
	if (!check_function_bodies)
		VQ_RETURN_VOID();

	serp_initialize();

	HeapTuple	tuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcoid));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcoid);
	const auto *procStruct = vq_row_fixed_part<FormData_vq_proc>(tuple);
	const bool	is_trigger = procStruct->prorettype == type_oid::trigger ||
		(procStruct->prorettype == type_oid::opaque && procStruct->pronargs == 0);

	ReleaseSysCache(tuple);

	/* A trigger function compiled without a table is not cached: its record goes at once. */
	SerpProcedureRecord *proc = Serp_procedure_get(funcoid, InvalidOid, is_trigger);

	if (is_trigger)
	{
		Serp_procedure_delete(proc);
		Serp_free(proc);
	}
	VQ_RETURN_VOID();
}
