/*
 * pending_services.h
 *	  Stand-ins for services of the settings registry and the session's role
 *	  identity, which the function manager and plug-in loading call, with the
 *	  names and signatures those services have.
 *
 * Temporary: this header and pending_services.cpp go away as soon as the
 * settings registry and the role identity routines are part of the server;
 * their users then include utils/guc.h and miscadmin.h instead.
 */
#ifndef VQ_UTILS_PENDING_SERVICES_H
#define VQ_UTILS_PENDING_SERVICES_H

#include "c.h"

enum GucContext : int32
{
	VQC_INTERNAL = 0,
	VQC_VQMASTER = 1,
	VQC_SIGHUP = 2,
	VQC_BACKEND = 3,
	VQC_SUSET = 4,
	VQC_USERSET = 5,
};
enum GucSource : int32
{
	VQC_S_DEFAULT = 0,
	VQC_S_SESSION = 13,
};
enum ConfigSetAction : int32
{
	GUC_ACTION_SET = 0,
	GUC_ACTION_LOCAL = 1,
	GUC_ACTION_SAVE = 2,
};

/* dynamic_library_path and track_functions (none 0, pl 1, all 2). */
extern char *Dynamic_library_path;
extern int	vqstat_track_functions;

/* Nesting levels of settings: function calls with SET clauses open one. */
extern int	NewGUCNestLevel(void);
extern void AtEOXact_GUC(bool isCommit, int nestLevel);

/*
 * Applies "name=value" settings at the current nesting level.  The stand-in
 * keeps them in a process list that AtEOXact_GUC unwinds; pending_setting
 * reads it.
 */
extern void ProcessGUCArray(const char *const *settings, int nsettings, GucContext context,
							GucSource source, ConfigSetAction action);
extern const char *pending_setting(const char *name);

/* The current role and security context. */
#define SEC_LOCAL_USERID_CHANGE 0x0001
#define SEC_RESTRICTED_OPERATION 0x0002
extern void GetUserIdAndSecContext(Oid *userid, int *sec_context);
extern void SetUserIdAndSecContext(Oid userid, int sec_context);
extern Oid	GetUserId(void);
extern bool superuser(void);

/* Timing of function calls for the statistics collector. */
struct FunctionCallFrame;
struct VqStat_FunctionCallUsage
{
	bool		timing;			/* the call is being timed */
};
extern void vqstat_init_function_usage(FunctionCallFrame *fcinfo,
									   VqStat_FunctionCallUsage *fcu);
extern void vqstat_end_function_usage(VqStat_FunctionCallUsage *fcu, bool finalize);

#endif							/* VQ_UTILS_PENDING_SERVICES_H */
