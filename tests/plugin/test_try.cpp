/*
 * test_try.cpp
 *	  vq_test_try(text): runs one SQL statement in a subtransaction and
 *	  answers "ok" or "SQLSTATE: message", so that a script can hold its
 *	  cases as the rows of a table and show each case's outcome in one
 *	  result, the errors included, without ending the script's transaction.
 *
 * Notices and warnings of the statement reach the client as usual.
 */
#include "vortaq.h"

#include <cstdio>

#include "access/xact.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/resowner.h"

VQ_FUNCTION_INFO_V1(vq_test_try)
{
	char	   *sql = text_to_cstring(reinterpret_cast<const struct varlena *>(VQ_GETARG_TEXT_PP(0)));
	MemoryContext oldcontext = CurrentMemoryContext;
	ResourceOwner oldowner = CurrentResourceOwner;
	const char *result = "ok";

	BeginInternalSubTransaction(nullptr);
	SwitchToMemoryContext(oldcontext);
	VQ_TRY();
	{
		if (SPI_connect() != SPI_OK_CONNECT)
			elog(ERROR, "SPI_connect failed");

		const int	rc = SPI_execute(sql, false, 0);

		if (rc < 0)
			elog(ERROR, "SPI_execute failed: %s", SPI_result_code_string(rc));
		SPI_finish();
		ReleaseCurrentSubTransaction();
		SwitchToMemoryContext(oldcontext);
		CurrentResourceOwner = oldowner;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcontext);

		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		RollbackAndReleaseCurrentSubTransaction();
		SwitchToMemoryContext(oldcontext);
		CurrentResourceOwner = oldowner;

		const char *state = unpack_sql_state(edata->sqlerrcode);
		const size_t size = strlen(state) + strlen(edata->message) + 3;
		char	   *text = static_cast<char *>(palloc(size));

		snprintf(text, size, "%s: %s", state, edata->message);
		result = text;
	}
	VQ_END_TRY();
	VQ_RETURN_POINTER(cstring_to_text(result));
}
