/*
 * kept_answers.cpp
 *	  vq_test_kept_answer_forgets(text): how often this session's process
 *	  told the kept answer of that name (its row of utils/kept_answers.h)
 *	  to forget what it kept, so that a test sees from outside which kept
 *	  answers a change in another session reaches.  An unknown name is an
 *	  error.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/kept_answers.h"

VQ_FUNCTION_INFO_V1(vq_test_kept_answer_forgets)
{
	char	   *name = text_to_cstring(reinterpret_cast<const struct varlena *>(VQ_GETARG_TEXT_PP(0)));
	const int64 count = vq_kept_answer_forget_count(name);

	if (count < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("no kept answer \"%s\"", name)));
	VQ_RETURN_INT64(count);
}
