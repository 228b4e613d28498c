/*
 * vqstatfuncs.cpp
 *	  SQL accessors of the server's process statistics: so far the process
 *	  id of the calling session.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

Datum
vq_backend_pid(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(MyProcPid);
}
