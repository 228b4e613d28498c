/*
 * runasconf_driver.cpp
 *	  Configuration mode of the account utility: the command line, the
 *	  configuration files and the order of the account steps.
 */
#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "accounts.h"
#include "configuration_model.h"
#include "runasconf.h"

namespace
{

/* An argument's option name: after a leading "/" or "-", and after a "-" that follows it. */
std::string
option_name_of(const std::string &arg)
{
	// A word without a prefix is returned whole, so "username", "/username", "-username" and
	// "--username" all name the same option.
	if (arg.empty() || (arg[0] != '/' && arg[0] != '-'))
		return arg;
	size_t		skip = 1;

	if (arg.size() > 1 && arg[1] == '-')
		skip = 2;
	return arg.substr(skip);
}

bool
same_word(const std::string &a, const char *b)
{
	return strcasecmp(a.c_str(), b) == 0;
}

}								/* namespace */

ConsoleOutput::ConsoleOutput(int fd)
{
	if (fd >= 0 && isatty(fd))
		fd_ = fd;
}

void
ConsoleOutput::Write(const std::string &text)
{
	if (sink_ != nullptr)
	{
		*sink_ += text;
		return;
	}
	if (fd_ < 0)
		return;
	size_t		done = 0;

	// write may take only part of the text, so the rest is sent in further rounds; an error drops
	// what remains without a report.
	while (done < text.size())
	{
		const ssize_t n = write(fd_, text.data() + done, text.size() - done);

		if (n <= 0)
			return;
		done += static_cast<size_t>(n);
	}
}

bool
GetOptionValue(const std::vector<std::string> &argv, const std::string &name, std::string *value)
{
	// The first match wins, and the argument after it is the value whatever it looks like; this is
	// how a password of "-" gets through.
	for (size_t i = 1; i < argv.size(); i++)
		if (strcasecmp(option_name_of(argv[i]).c_str(), name.c_str()) == 0)
		{
			*value = i + 1 < argv.size() ? argv[i + 1] : "";
			return true;
		}
	value->clear();
	return false;
}

int
RunConfiguration(const std::vector<std::string> &argv, const std::string &cwd, RunAsPlatform &platform,
				 ConsoleOutput &output)
{
	if (cwd.empty())
		return 0;
	ConfigurationModel model;
	std::string product_path,
				user_path;

	// An option given without a value counts as not given, here and for the other options below.
	if (!GetOptionValue(argv, "productConfigPath", &product_path) || product_path.empty())
		product_path = cwd + "/ProductConfiguration.xml";
	if (!GetOptionValue(argv, "userConfigPath", &user_path) || user_path.empty())
		user_path = cwd + "/serviceconfiguration.xml";

	// Read before the command line is judged, because the usage text lists the directories this
	// file lets the user change.
	const HRESULT read = model.ReadProductConfiguration(vq_wide_from_ansi(product_path));

	if (read == E_FAIL)
	{
		output.WriteLine("Error finding the Product Configuration file.");
		return 0;
	}
	if (read != 0)
	{
		output.WriteLine("Error validating Product Configuration file.");
		return 0;
	}
	std::vector<std::string> dir_names;
	std::string suffix;

	for (const auto &dir : model.directories)
		if (directory_is_user_modifiable(*dir))
		{
			dir_names.push_back(vq_ansi_from_wide(dir->dirName));
			suffix += " | [/" + dir_names.back() + "]";
		}
	// The program name and at least three arguments are needed: "--readconfig file" alone makes 3
	// entries and prints the usage.
	if (argv.size() < 4 || same_word(argv[1], "/h") || same_word(argv[1], "/?"))
	{
		output.WriteLine("\nUsage: runasconf [--readconfig] | [--writeconfig] | [--username] | [--password]" +
						 suffix);
		return 0;
	}
	output.Write("\n");
	std::string readconfig,
				username,
				password,
				writeconfig;

	// The results can be ignored, since an option that is absent leaves its string empty.
	GetOptionValue(argv, "readconfig", &readconfig);
	GetOptionValue(argv, "username", &username);
	GetOptionValue(argv, "password", &password);
	GetOptionValue(argv, "writeconfig", &writeconfig);
	/*
	 * A password of "-" is read from standard input (one line), so that a
	 * program starting this one need not put it on a command line, where
	 * every user of the computer could read it.
	 */
	if (password == "-")
	{
		password.clear();
		// c is an int so that EOF stays distinct from every byte value. Input after the newline is
		// left unread.
		for (int c; (c = getchar()) != EOF && c != '\n';)
			password += static_cast<char>(c);
		if (!password.empty() && password.back() == '\r')
			password.pop_back();
	}

	if (!readconfig.empty())
	{
		const HRESULT r = model.ReadUserConfiguration(vq_wide_from_ansi(readconfig));

		if (r == E_FAIL)
		{
			output.WriteLine("Could not find the configuration file.");
			return 0;
		}
		if (r != 0)
		{
			output.WriteLine("Error validating the configuration file.");
			return 0;
		}
	}
	// Applied after the file was read, so values of the command line override those of the file.
	if (!username.empty())
		model.userName = vq_wide_from_ansi(username);
	if (!password.empty())
		model.password = vq_wide_from_ansi(password);
	for (const auto &name : dir_names)
	{
		std::string path;

		if (GetOptionValue(argv, name, &path) && !path.empty())
			model.SetDirectoryPath(vq_wide_from_ansi(name), vq_wide_from_ansi(path));
	}
	if (model.userName.empty() || model.password.empty())
	{
		output.WriteLine("Invalid username or password.");
		output.Beep();
		return 0;
	}
	std::string domain,
				user;

	SplitAccountName(platform, vq_ansi_from_wide(model.userName), &domain, &user);
	// ".\bob" is reduced to "bob", which later splits complete with the computer's name. With the
	// "." kept, EnsureServiceUser would take it for another domain and not create the account.
	if (domain == ".")
		model.userName = vq_wide_from_ansi(user);
	if (model.serviceName.empty())
	{
		output.WriteLine("Configuration file is corrupted.");
		return 0;
	}
	output.WriteLine("Starting RunAs user configuration");
	const std::string service = vq_ansi_from_wide(model.serviceName);
	// Remembered before anything changes, so that a service that was stopped beforehand is not
	// started at the end.
	const bool	was_running = IsServiceRunning(platform, service);

	if (was_running)
		StopServiceWithTimeout(platform, service);
	const HRESULT applied = ApplyRunAsSettings(model, platform, output);

	// Done before the result is looked at: a service that was running is started again even when a
	// step failed.
	if (was_running)
		StartServiceNow(platform, service);
	if (applied != 0)
	{
		output.WriteLine("RunAs configuration stopped due to an error.");
		output.Beep();
		return 1;
	}
	output.WriteLine("RunAs configuration completed.");
	// Saved only after all steps succeeded, so a failed run leaves the earlier user configuration
	// in place.
	model.WriteUserConfiguration(vq_wide_from_ansi(user_path));
	// The export is an additional copy; its failure is reported but does not change the exit
	// status.
	if (!writeconfig.empty())
		output.WriteLine(model.WriteUserConfiguration(vq_wide_from_ansi(writeconfig)) == 0
						 ? "User Configuration file exported successfully."
						 : "Error exporting user Configuration file.");
	return 0;
}
