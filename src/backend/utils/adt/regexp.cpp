/*
 * regexp.cpp
 *	  The server's side of the regular-expression engine: the operations
 *	  table (cancel and stack tests) and the collation hooks that tie the
 *	  engine to the process's interrupts, stack limit, collations and
 *	  database encoding.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "regex/regex.h"
#include "utils/regexp.h"
#include "utils/vq_locale.h"

/* The engine, a library that sees no catalog header, knows the built-in collations by number. */
static_assert(REGEX_DEFAULT_COLLATION == collation_oid::default_ &&
			  REGEX_C_COLLATION == collation_oid::C && REGEX_POSIX_COLLATION == collation_oid::POSIX);

namespace
{

bool
server_cancel_pending(void)
{
	return InterruptPending && (QueryCancelPending || ProcDiePending);
}

bool
server_stack_exhausted(void)
{
	return stack_is_too_deep();
}

bool
server_ctype_is_c(vq_regex_oid collation)
{
	return lc_ctype_is_c(collation);
}

locale_t
server_locale_of(vq_regex_oid collation)
{
	return vq_newlocale_from_collation(collation);
}

bool
server_database_is_utf8(void)
{
	return GetDatabaseEncoding() == VQ_UTF8;
}

void
server_invalid_collation(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_INDETERMINATE_COLLATION),
			 errmsg("could not determine which collation to use for regular expression"),
			 errhint("Use the COLLATE clause to set the collation explicitly.")));
}

const RegexCollationHooks server_hooks = {server_ctype_is_c, server_locale_of,
										  server_database_is_utf8, server_invalid_collation};

}							/* namespace */

/* Ties the engine to this server process; called before the first pattern. */
void
RE_install_server_hooks(void)
{
	vq_regex_install_ops(server_cancel_pending, server_stack_exhausted);
	vq_regex_install_collation_hooks(&server_hooks);
}
