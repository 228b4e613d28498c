/*
 * variable.cpp
 *	  Hooks of the session settings.
 *
 * The subsystems behind most of these (date/time input and output, the
 * time-zone engine, transactions, encodings, roles) are not built yet, so
 * the hooks accept what those subsystems would accept at start-up and keep
 * what the show hooks need; each is completed by its own subsystem.
 */
#include "vortaq.h"

#include "commands/variable.h"
#include "port/vq_strings.h"
#include "utils/guc_tables.h"

int			XactIsoLevel = 1;

namespace
{
const char *session_timezone_name;
const char *log_timezone_name;
bool		random_seed_applies;
}

bool
check_datestyle(char **newval, void **extra, GucSource source)
{
	return true;
}

void
assign_datestyle(const char *newval, void *extra)
{
}

bool
check_timezone(char **newval, void **extra, GucSource source)
{
	return true;
}

void
assign_timezone(const char *newval, void *extra)
{
	session_timezone_name = newval;
}

const char *
show_timezone(void)
{
	return session_timezone_name != nullptr ? session_timezone_name : "unknown";
}

bool
check_log_timezone(char **newval, void **extra, GucSource source)
{
	return true;
}

void
assign_log_timezone(const char *newval, void *extra)
{
	log_timezone_name = newval;
}

const char *
show_log_timezone(void)
{
	return log_timezone_name != nullptr ? log_timezone_name : "unknown";
}

bool
check_transaction_read_only(bool *newval, void **extra, GucSource source)
{
	return true;
}

bool
check_transaction_deferrable(bool *newval, void **extra, GucSource source)
{
	return true;
}

namespace
{
/* Isolation levels by name; "default" takes default_transaction_isolation. */
struct IsoLevelName
{
	const char *name;
	int			level;
};
constexpr IsoLevelName isolation_level_names[] = {
	{"serializable", 3},
	{"repeatable read", 2},
	{"read committed", 1},
	{"read uncommitted", 0},
};
}

bool
check_XactIsoLevel(char **newval, void **extra, GucSource source)
{
	int			newXactIsoLevel = -1;

	if (strcmp(*newval, "default") == 0)
		newXactIsoLevel = DefaultXactIsoLevel;
	for (const IsoLevelName &n : isolation_level_names)
	{
		if (strcmp(*newval, n.name) == 0)
			newXactIsoLevel = n.level;
	}
	if (newXactIsoLevel < 0)
		return false;

	int		   *myextra = static_cast<int *>(guc_malloc(LOG, sizeof(int)));

	if (myextra == nullptr)
		return false;
	*myextra = newXactIsoLevel;
	*extra = myextra;
	return true;
}

void
assign_XactIsoLevel(const char *newval, void *extra)
{
	XactIsoLevel = *static_cast<int *>(extra);
}

const char *
show_XactIsoLevel(void)
{
	for (const IsoLevelName &n : isolation_level_names)
	{
		if (n.level == XactIsoLevel)
			return n.name;
	}
	return "bogus";
}

/* Only an explicit setting seeds the generator, never a default or a reload. */
bool
check_random_seed(double *newval, void **extra, GucSource source)
{
	bool	   *myextra = static_cast<bool *>(guc_malloc(LOG, sizeof(bool)));

	if (myextra == nullptr)
		return false;
	*myextra = (source >= VQC_S_INTERACTIVE);
	*extra = myextra;
	return true;
}

void
assign_random_seed(double newval, void *extra)
{
	random_seed_applies = *static_cast<bool *>(extra);
}

const char *
show_random_seed(void)
{
	return "unavailable";
}

bool
check_client_encoding(char **newval, void **extra, GucSource source)
{
	return true;
}

void
assign_client_encoding(const char *newval, void *extra)
{
}

/* Outside a transaction no role can be looked up, so only "none" passes. */
bool
check_session_authorization(char **newval, void **extra, GucSource source)
{
	return *newval == nullptr;
}

void
assign_session_authorization(const char *newval, void *extra)
{
}

bool
check_role(char **newval, void **extra, GucSource source)
{
	return strcmp(*newval, "none") == 0;
}

void
assign_role(const char *newval, void *extra)
{
}

const char *
show_role(void)
{
	return "none";
}
