/*
 * guc.h
 *	  Configuration variables read by the rest of the server.
 *
 * Each setting is a plain process variable holding its current value; the
 * configuration registry (with its names, limits and hooks) sets them.
 * Until the registry exists the variables hold their boot values.
 */
#ifndef VQ_UTILS_GUC_H
#define VQ_UTILS_GUC_H

#include "c.h"

/* Error reporting: thresholds, as error levels (utils/elog.h). */
extern int	log_min_messages;			/* server-log filter; default WARNING */
extern int	client_min_messages;		/* client filter; default NOTICE */
extern int	log_min_error_statement;	/* statement line in the log; default ERROR */
extern int	trace_recovery_messages;	/* recovery debug levels logged as LOG; default LOG */

/*
 * Server log (Log_line_prefix, Log_destination and Log_error_verbosity are
 * declared with the log writers in utils/elog.h).  Text settings are null
 * until the registry gives them a value; the log reads null as unset.
 */
extern char *application_name;			/* client's name for %a and the CSV log */
extern char *event_source;				/* syslog ident; unset means "Vortaq" */

/* The SQL scanner's literal settings. */
enum BackslashQuoteType
{
	BACKSLASH_QUOTE_OFF = 0,
	BACKSLASH_QUOTE_ON = 1,
	BACKSLASH_QUOTE_SAFE_ENCODING = 2,
};
extern int	backslash_quote;			/* default safe_encoding */
extern bool escape_string_warning;		/* default on */
extern bool standard_conforming_strings;	/* default on */

#endif /* VQ_UTILS_GUC_H */
