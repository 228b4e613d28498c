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
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "port/vq_signal.h"
#include "tcop/dest.h"
#include "utils/c_callback.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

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

/* When the code was first stopped for a termination or a lost client. */
TimestampTz serp_ending_since = 0;

/*
 * How long code stopped for a termination or a lost client may go on
 * catching the stop before the session ends without waiting for it to
 * unwind.
 */
constexpr int serp_ending_grace_ms = 500;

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

/*
 * Runs server code where nothing may raise (Python's interrupt handler, the
 * top of a routine Python calls): false when it raised, its error dropped.
 */
template<typename Body>
bool
serp_without_raising(Body body)
{
	MemoryContext caller = CurrentMemoryContext;
	bool		done = true;

	VQ_TRY();
	{
		body();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(caller);
		FlushErrorState();
		done = false;
	}
	VQ_END_TRY();
	return done;
}

/*
 * Whether the client is gone.  Only a hang-up or an error of the socket says
 * so: a client that shut down its sending side (it sends no more, and may
 * still read the answer) is still there.  Over TCP a client that closed its
 * socket looks the same as one that half-closed it until something is sent
 * to it: its system answers data for a closed socket with a reset.  So while
 * the client's side is shut, the output waiting for the client, or when
 * none waits a parameter-status message (the unchanged server_version,
 * which a client takes at any time), goes out now and then, never waiting
 * for the socket: a closed client's reset makes the next look (sooner
 * after a probe) see an error, a half-closed one just reads the message.  The probes are spaced
 * further apart each time, up to serp_probe_max_ms.
 */
constexpr int serp_probe_max_ms = 32000;
int			serp_probe_interval_ms = 0;
TimestampTz serp_probe_next = 0;

/* A probe went out: the next look comes sooner, when a reset would be back. */
constexpr int serp_probe_answer_ms = 100;
bool		serp_probe_sent = false;

void
serp_probe_client(void)
{
	const TimestampTz now = GetCurrentTimestamp();

	if (serp_probe_next != 0 && now < serp_probe_next)
		return;
	serp_probe_interval_ms = serp_probe_interval_ms == 0 ? serp_client_check_ms
		: Min(serp_probe_interval_ms * 2, serp_probe_max_ms);
	serp_probe_next = now + static_cast<TimestampTz>(serp_probe_interval_ms - serp_client_check_ms / 2) * 1000;
	if (whereToSendOutput != DestRemote)
		return;

	serp_probe_sent = true;
	(void) serp_without_raising([] {
		const char *version = GetConfigOption("server_version", false, false);
		char		body[128];
		const int	len = snprintf(body, sizeof(body), "server_version%c%s", '\0', version);

		/* Output already waiting (a row description, say) is data enough. */
		if (!wq_is_send_pending() && len > 0 && static_cast<size_t>(len) < sizeof(body))
			(void) wq_putmessage_noblock('S', body, static_cast<size_t>(len) + 1);
		(void) wq_flush_if_writable();
	});
}

bool
serp_client_gone(void)
{
	if (MyProcPort == nullptr || MyProcPort->client_socket < 0)
		return false;

	struct pollfd pfd = {MyProcPort->client_socket, POLLRDHUP, 0};

	if (poll(&pfd, 1, 0) <= 0)
		return false;
	if ((pfd.revents & (POLLHUP | POLLERR)) != 0)
		return true;
	if ((pfd.revents & POLLRDHUP) != 0)
		serp_probe_client();
	return false;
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
	enable_timeout_after(serp_client_check_timeout, serp_probe_sent ? serp_probe_answer_ms : serp_client_check_ms);
	serp_probe_sent = false;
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
 * Raises KeyboardInterrupt without calling anything through Python's call
 * machinery: at the recursion limit every such call fails with a
 * RecursionError of its own, which code that catches RecursionError would
 * take for its own and go on.
 */
void
serp_raise_keyboard_interrupt(void)
{
	auto	   *type = reinterpret_cast<PyTypeObject *>(PyExc_KeyboardInterrupt);
	PyObject   *noargs = PyTuple_New(0);
	PyObject   *exc = noargs != nullptr ? type->tp_new(type, noargs, nullptr) : nullptr;

	Py_XDECREF(noargs);
	if (exc == nullptr)
	{
		PyErr_SetNone(PyExc_KeyboardInterrupt);
		return;
	}
	PyErr_SetObject(PyExc_KeyboardInterrupt, exc);
	Py_DECREF(exc);
}

/* The code is stopped, and again at Python's next check. */
PyObject *
serp_stop_code(void)
{
	if (serp_ending_since == 0 && serp_session_ending())
		serp_ending_since = GetCurrentTimestamp();
	serp_stopping = true;
	(void) PyErr_SetInterruptEx(SIGINT);
	serp_raise_keyboard_interrupt();
	return nullptr;
}

/*
 * Code stopped for a termination or a lost client that goes on catching
 * the stop past the grace: the session ends now, by the server's own
 * interrupt processing (its FATAL exit), as at any interrupt check of
 * server code.  Not inside a critical section or while interrupts are held
 * off (ProcessInterrupts itself waits then).
 */
void
serp_end_session_now(void)
{
	InterruptPending = true;
	/* An error is not expected (a termination's report is FATAL): the stop would go on as before. */
	(void) serp_without_raising([] { ProcessInterrupts(); });
}

void
serp_end_session_after_grace(void)
{
	if (serp_stopping && serp_session_ending() && serp_ending_since != 0 &&
		TimestampDifferenceExceeds(serp_ending_since, GetCurrentTimestamp(), serp_ending_grace_ms))
		serp_end_session_now();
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
serp_interrupt_check(void)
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
	serp_end_session_after_grace();
	return serp_stop_code();
}

/*
 * The handler is an object of its own type called by vectorcall: Python
 * calls such an object without its recursion check, so the handler runs
 * even in code at the recursion limit (a built-in function would be refused
 * there with a RecursionError, and the interrupt dropped with it).
 */
struct SerpInterruptCheckObject
{
	PyObject_HEAD
	vectorcallfunc vectorcall;
};

PyObject *
serp_interrupt_check_call(PyObject *, PyObject *const *, size_t, PyObject *)
{
	return serp_interrupt_check();
}

PyTypeObject serp_interrupt_check_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyObject *
serp_interrupt_check_new(void)
{
	serp_interrupt_check_type.tp_name = "serp_interrupt_check";
	serp_interrupt_check_type.tp_basicsize = sizeof(SerpInterruptCheckObject);
	serp_interrupt_check_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL;
	serp_interrupt_check_type.tp_vectorcall_offset = offsetof(SerpInterruptCheckObject, vectorcall);
	serp_interrupt_check_type.tp_call = PyVectorcall_Call;
	if (PyType_Ready(&serp_interrupt_check_type) < 0)
		return nullptr;

	auto	   *ob = PyObject_New(SerpInterruptCheckObject, &serp_interrupt_check_type);

	if (ob != nullptr)
		ob->vectorcall = serp_interrupt_check_call;
	return reinterpret_cast<PyObject *>(ob);
}

void
serp_push_execution_context(void)
{
	auto	   *ctx = static_cast<SerpExecFrame *>(Serp_malloc(sizeof(SerpExecFrame)));

	ctx->curr_proc = nullptr;
	ctx->spi_finished = false;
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
		Serp_free_dropped();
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
	PyObject   *handler = sigmod != nullptr ? serp_interrupt_check_new() : nullptr;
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
Serp_note_server_error(const ErrorData *edata)
{
	if (serp_interrupt_boundary == nullptr || edata->sqlerrcode != ERRCODE_QUERY_CANCELED)
		return;
	if (!serp_interrupt_boundary->failed())
	{
		auto	   *kept = const_cast<ErrorData *>(edata);

		(void) serp_interrupt_boundary->run(false, [kept] {
			ReThrowError(kept);
			return true;
		});
	}
	serp_stopping = true;
	(void) PyErr_SetInterruptEx(SIGINT);
}

bool
Serp_stop_refuses_call(void)
{
	if (serp_stopping && serp_session_ending())
	{
		serp_end_session_now();
		serp_raise_keyboard_interrupt();
		return true;
	}
	if (!Serp_interrupt_waiting())
		return false;

	const ErrorData *kept = serp_interrupt_boundary->report();

	if (!serp_without_raising([kept] { Serp_spi_exception_from(kept); }))
		PyErr_SetString(Serp_exc_spi_error, kept->message != nullptr ? kept->message : "");
	return true;
}

bool
Serp_spi_refuses_call(void)
{
	if (serp_exec_ctx == nullptr || !serp_exec_ctx->spi_finished)
		return false;
	PyErr_SetString(Serp_exc_spi_error, "cannot run a query while the function's result is converted");
	return true;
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

/*
 * When the outermost call ends, a stop still kept has no code left to stop:
 * the call ended with another error (a result that failed to convert after
 * the code caught the stop's exception, say), which the statement reports.
 * It is dropped, never raised at the start of a later statement.
 */
void
Serp_interrupt_call_ended(void)
{
	if (serp_exec_ctx != nullptr)
		return;
	serp_stopping = false;
	serp_ending_since = 0;
	if (serp_interrupt_boundary != nullptr && serp_interrupt_boundary->failed())
	{
		MemoryContext caller = SwitchToMemoryContext(TopMemoryContext);

		serp_interrupt_boundary->~CallbackBoundary();
		new (serp_interrupt_boundary) vq::CallbackBoundary();
		SwitchToMemoryContext(caller);
	}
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
	Serp_free_dropped();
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
	Serp_free_dropped();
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
