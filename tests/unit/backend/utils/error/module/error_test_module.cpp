/*
 * error_test_module.cpp
 *	  A plug-in module for the error tests: it raises an ERROR for the
 *	  program that loaded it to catch, and catches an ERROR that the server
 *	  code raises.  It is built with hidden visibility, as plug-ins may be,
 *	  so it shares the unwinding exception's type information with the
 *	  server only because that type is exported from the server.
 */
#include "vortaq.h"

#include <typeinfo>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

/* Raises ERROR with the given message; never returns. */
MODULE_EXPORT void
error_module_raise(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("%s", message)));
}

/*
 * Asks the server for a chunk beyond the size limit and catches the ERROR
 * it raises; returns its message in the caller's memory context, or null
 * when nothing was caught.
 */
MODULE_EXPORT char *
error_module_catch_server_error(void)
{
	MemoryContext caller_context = CurrentMemoryContext;
	char	   *message = nullptr;

	VQ_TRY();
	{
		(void) MemoryContextAlloc(caller_context, MaxAllocRequest + 1);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(caller_context);

		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		message = pstrdup(edata->message);
		FreeErrorData(edata);
	}
	VQ_END_TRY();
	return message;
}

/* The type information of the unwinding exception as this module sees it. */
MODULE_EXPORT const std::type_info *
error_module_unwind_type(void)
{
	return &typeid(vq::ErrorUnwind);
}
