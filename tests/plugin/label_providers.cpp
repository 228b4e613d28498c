/*
 * label_providers.cpp
 *	  Two security-label providers, "vq_test_labels" and "vq_test_other",
 *	  registered when the plug-in is named in shared_preload_libraries, so
 *	  that a server of a test stores labels.  Both accept any label but
 *	  "refused", which fails like a provider that rejects a label.  A session
 *	  that loads the plug-in for one of its functions registers nothing:
 *	  its label statements keep failing for want of a provider.
 */
#include "vortaq.h"

#include <cstring>

#include "commands/seclabel.h"
#include "fmgr.h"
#include "utils/custom_variables.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

void
check_label(const ObjectAddress *, const char *seclabel)
{
	if (seclabel != nullptr && std::strcmp(seclabel, "refused") == 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("security label \"%s\" is refused", seclabel)));
}

}	/* namespace */

extern "C" void _VQ_init(void);

void
_VQ_init(void)
{
	if (!process_shared_preload_libraries_in_progress)
		return;
	register_label_provider("vq_test_labels", check_label);
	register_label_provider("vq_test_other", check_label);
}
