/*
 * guc_startup.cpp
 *	  Finding the configuration at start: the configuration file, the data
 *	  directory and the access-control files of a process that starts from
 *	  the command line (the supervisor, a single-user server, bootstrap).
 *
 * Problems with the paths are written to standard error rather than through
 * the error reporter: the log destination is not known yet, and the caller
 * ends the process.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_file.h"
#include "port/vq_snprintf.h"
#include "utils/elog.h"
#include "utils/guc.h"

#include <cerrno>
#include <cstdlib>
#include <string>

/* A malloc'd "dir/name". */
static char *
join_path(const char *dir, const char *name)
{
	const size_t len = strlen(dir) + strlen(name) + 2;
	char	   *result = static_cast<char *>(malloc(len));

	if (result == nullptr)
	{
		write_stderr("out of memory\n");
		exit(1);
	}
	vq_snprintf(result, len, "%s/%s", dir, name);
	return result;
}

/*
 * The absolute form of a path setting when it was given, else configdir
 * joined with default_name, else none.
 */
static char *
locate_file(const char *setting, const char *configdir, const char *default_name)
{
	if (setting != nullptr)
		return make_absolute_path(setting);
	if (configdir != nullptr)
		return join_path(configdir, default_name);
	return nullptr;
}

/*
 * Points the <kind>_file setting at the file the setting already names or at
 * vq_<kind>.conf in the configuration directory; false (after saying so) when
 * neither is known.
 */
static bool
set_auth_file(const char *kind, const char *setting, const char *configdir,
			  const char *progname)
{
	std::string default_name = std::string("vq_") + kind + ".conf";
	std::string setting_name = std::string(kind) + "_file";
	char	   *fname = locate_file(setting, configdir, default_name.c_str());

	if (fname == nullptr)
	{
		write_stderr("%s does not know where to find the \"%s\" configuration file.\n"
					 "This can be specified as \"%s\" in \"%s\", or by the -D invocation option, or by the VQDATA environment variable.\n",
					 progname, kind, setting_name.c_str(), ConfigFileName);
		return false;
	}
	SetConfigOption(setting_name.c_str(), fname, VQC_VQMASTER, VQC_S_OVERRIDE);
	free(fname);
	return true;
}

bool
SelectConfigFiles(const char *data_dir_option, const char *program_name)
{
	char	   *configdir = make_absolute_path(data_dir_option != nullptr ? data_dir_option
											   : getenv("VQDATA"));
	char	   *fname = locate_file(ConfigFileName, configdir, "vortaq.conf");
	struct stat stat_buf;

	if (fname == nullptr)
	{
		write_stderr("%s does not know where to find the server configuration file.\n"
					 "You must specify the --config-file or -D invocation option or set the VQDATA environment variable.\n",
					 program_name);
		return false;
	}

	/* From here on the setting shows the absolute path, which no later source replaces. */
	SetConfigOption("config_file", fname, VQC_VQMASTER, VQC_S_OVERRIDE);
	free(fname);

	if (vqwin32_safestat(ConfigFileName, &stat_buf) != 0)
	{
		write_stderr("%s cannot access the server configuration file \"%s\": %s\n",
					 program_name, ConfigFileName, strerror(errno));
		free(configdir);
		return false;
	}

	ProcessConfigFile(VQC_VQMASTER);

	if (data_directory != nullptr)
		SetDataDir(data_directory);
	else if (configdir != nullptr)
		SetDataDir(configdir);
	else
	{
		write_stderr("%s does not know where to find the database system data.\n"
					 "This can be specified as \"data_directory\" in \"%s\", or by the -D invocation option, or by the VQDATA environment variable.\n",
					 program_name, ConfigFileName);
		return false;
	}
	SetConfigOption("data_directory", DataDir, VQC_VQMASTER, VQC_S_OVERRIDE);

	/* The default abbreviation set, unless the file chose one. */
	SetConfigOption("timezone_abbreviations", "Default", VQC_VQMASTER, VQC_S_DYNAMIC_DEFAULT);

	if (!set_auth_file("hba", HbaFileName, configdir, program_name) ||
		!set_auth_file("ident", IdentFileName, configdir, program_name))
		return false;

	free(configdir);
	return true;
}
