/*
 * guc_vars.cpp
 *	  Storage of the configuration variables declared in utils/guc.h, with
 *	  their boot values.
 *
 * The configuration registry sets these variables; until it exists they
 * keep the values given here, which are the settings' defaults.
 */
#include "vortaq.h"

#include "utils/guc.h"

int			log_min_messages = WARNING;
int			client_min_messages = NOTICE;
int			log_min_error_statement = ERROR;
int			trace_recovery_messages = LOG;

/* Server log. */
char	   *Log_line_prefix = nullptr;
int			Log_destination = LOG_DESTINATION_STDERR;
int			Log_error_verbosity = VQERROR_DEFAULT;
char	   *application_name = nullptr;
char	   *event_source = nullptr;

/* SQL scanner. */
int			backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
bool		escape_string_warning = true;
bool		standard_conforming_strings = true;
