/*
 * runasconf.h
 *	  The account configuration utility: makes the product's service run
 *	  under a chosen account (configuration mode), or answers one question
 *	  about accounts, file rights or services as a line of JSON (status mode,
 *	  first argument "/misc").
 *
 * Everything runs over the platform facade passed in (accounts, access
 * lists, services, a clock), so that tests run it on the fake computer;
 * the program's own main passes the Linux backends, or the fake when
 * VQ_PLATFORM_WORLD names its directory.
 */
#ifndef VQ_RUNASCONF_H
#define VQ_RUNASCONF_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "com_types.h"

class Accounts;
class Clock;
class ConfigurationModel;
class FileAcl;
class ServiceControl;

struct RunAsPlatform
{
	Accounts   &accounts;
	FileAcl    &acl;
	ServiceControl &services;
	Clock	   &clock;
};

/*
 * The console writer of configuration mode: writes only to a console, so
 * that nothing is written when standard output is redirected.  Tests make
 * one that writes into a string.
 */
class ConsoleOutput
{
public:
	/* A writer on the descriptor, or a null one when it is not a terminal. */
	explicit ConsoleOutput(int fd);
	/* A writer into the text (for tests). */
	explicit ConsoleOutput(std::string *sink) : sink_(sink) {}
	virtual ~ConsoleOutput() = default;

	void		WriteLine(const std::string &text) { Write(text + "\n"); }
	void		Write(const std::string &text);
	/* The default beep. */
	void		Beep() { Write("\a"); }

private:
	int			fd_ = -1;
	std::string *sink_ = nullptr;
};

/* The process-wide message log of the account steps, by message number. */
extern void vq_message_log_add(int number, const std::string &insert = "");
extern std::string vq_message_log_text();
extern void vq_message_log_clear();

/* Option lookup over argv (argv[0] is the program): found, and the value (empty when none follows). */
extern bool GetOptionValue(const std::vector<std::string> &argv, const std::string &name, std::string *value);

/*
 * Configuration mode over argv in the directory cwd.  Returns the exit
 * status: 1 when the account steps failed, else 0.
 */
extern int	RunConfiguration(const std::vector<std::string> &argv, const std::string &cwd, RunAsPlatform &platform,
							 ConsoleOutput &output);

/* The account steps. */
extern HRESULT ApplyRunAsSettings(ConfigurationModel &model, RunAsPlatform &platform, ConsoleOutput &output);
extern HRESULT EnsureServiceUser(RunAsPlatform &platform, const std::string &userName, const std::string &password,
								 const std::string &serviceName);
extern HRESULT ApplyDirectoryRights(RunAsPlatform &platform, const ConfigurationModel &model);
extern HRESULT ConfigureServiceLogon(RunAsPlatform &platform, const std::string &userName,
									 const std::string &password, const std::string &serviceName);
extern bool CheckCredentials(RunAsPlatform &platform, const std::string &userName, const std::string &password);

/* "DOMAIN\user" into domain and user; without a backslash the domain is the computer's name. */
extern void SplitAccountName(RunAsPlatform &platform, const std::string &name, std::string *domain,
							 std::string *user);

/* Service control for the driver. */
extern bool IsServiceRunning(RunAsPlatform &platform, const std::string &serviceName);
extern void StopServiceWithTimeout(RunAsPlatform &platform, const std::string &serviceName);
extern HRESULT StartServiceNow(RunAsPlatform &platform, const std::string &serviceName);

/* The security identifier of an account name, the well-known names when the lookup fails. */
extern HRESULT ResolveAccountSid(RunAsPlatform &platform, const std::string &name, std::string *sid);

/* ".\user" as "<host>\user" (the host name up to its first "."); nothing for other names. */
extern std::optional<std::string> ExpandLocalAccountName(RunAsPlatform &platform, const std::string &name);

/* Status mode over argv (argv[1] is "/misc"); writes its answer to out, returns the exit status. */
extern int	RunStatusMode(const std::vector<std::string> &argv, RunAsPlatform &platform, FILE *out);

/* The permission text of an access mask, words joined by the separator. */
extern std::string vq_permission_text(uint32_t mask, char separator);

/* The access bits of a list of permission words separated by ",". */
extern uint32_t vq_permission_mask(const std::string &words);

#endif							/* VQ_RUNASCONF_H */
