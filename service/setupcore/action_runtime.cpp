/*
 * action_runtime.cpp
 *	  The shared runtime of the 64-bit installer library (action_runtime.h).
 */
#include "action_runtime.h"

#include <glob.h>

#include <cstdarg>
#include <fstream>

#include "command_line.h"
#include "installer_session.h"
#include "platform_context.h"
#include "text_units.h"

std::string
GetActionProperty(uint32_t session, const std::string &name)
{
	std::string value;

	if (!vq_installer_read_property(session, name, &value))
		LogToInstaller(session, "ERROR_INSTALL_FAILURE");
	return value;
}

std::vector<std::string>
ActionDataFields(const std::string &data, size_t count)
{
	std::vector<std::string> fields;
	std::string rest = data;

	for (size_t i = 0; i + 1 < count; i++)
	{
		const size_t bar = rest.find('|');

		if (bar == std::string::npos)
			fields.emplace_back();	/* the rest stays whole for the next field */
		else
		{
			fields.push_back(rest.substr(0, bar));
			rest.erase(0, bar + 1);
		}
	}
	fields.push_back(rest);
	return fields;
}

void
LogToInstaller(uint32_t session, const std::string &text)
{
	vq_installer_log(session, "Log: [1]", text);
}

std::string
ActionText(const char *format, ...)
{
	va_list		args;

	va_start(args, format);
	std::string out = vq_text_vformat(kActionBufferCharacters, format, args);

	va_end(args);
	return out;
}

bool
FileExists(const std::string &path)
{
	glob_t		found;
	const int	rc = glob(path.c_str(), GLOB_NOSORT, nullptr, &found);
	const bool	exists = rc == 0 && found.gl_pathc > 0;

	globfree(&found);
	return exists;
}

void
RunProgram(ActionRun &run, const std::string &program, const std::string &parameters, const std::string *secret_input)
{
	if (program.empty())
		return;
	std::string line = program;

	if (!parameters.empty())
		line += " " + parameters;
	line = vq_text_prefix(line, kActionBufferCharacters - 1);

	RunRequest	request;

	request.program = program;
	/* the program is started by its path; its name in the line only gives the arguments their place */
	request.argv = vq_split_command_line("\"" + program + "\"" + line.substr(program.size()));
	if (secret_input != nullptr)
	{
		request.feed_input = true;
		request.input = *secret_input + "\n";
	}
	run.platform->run(request);	/* neither a failed start nor the exit code is reported */
}

void
RunProgramIfPresent(ActionRun &run, const std::string &program, const std::string &parameters,
					const std::string *logged_parameters, const std::string *secret_input)
{
	if (!FileExists(program))
	{
		LogToInstaller(run.session, ActionText("Unable to find %s", program.c_str()));
		return;
	}
	LogToInstaller(run.session, ActionText("The program to execute: %s", program.c_str()));
	LogToInstaller(run.session, ActionText("The parameters are : %s",
										   (logged_parameters != nullptr ? *logged_parameters : parameters).c_str()));
	RunProgram(run, program, parameters, secret_input);
}

std::string
ReadClassPath(uint32_t session, const std::string &propertiesPath, const std::string &searchString)
{
	LogToInstaller(session, ActionText("classpathfile: %s", propertiesPath.c_str()));
	LogToInstaller(session, ActionText("SearchString: %s", searchString.c_str()));
	std::ifstream in(propertiesPath, std::ios::binary);

	if (!in)
	{
		LogToInstaller(session, ActionText("Unable to open file %s", propertiesPath.c_str()));
		return "";
	}
	std::string collected;
	std::string line;

	while (std::getline(in, line))
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		/* the replacements run on what was collected before each line is appended */
		collected = vq_text_replace_all(collected, "  ", "");
		collected = vq_text_replace_all(collected, ";\\", ";");
		collected += line;
	}
	if (in.bad())
	{
		LogToInstaller(session, ActionText("Unable to open file %s", propertiesPath.c_str()));
		return "";
	}
	collected = vq_text_replace_all(collected, "\\\\", "\\");
	if (collected.find(searchString) == std::string::npos)
		return "";
	/* the search string (the property's name) is taken off as a prefix, never letter by letter */
	if (!searchString.empty() && collected.rfind(searchString, 0) == 0)
		collected.erase(0, searchString.size());
	collected = vq_text_prefix(collected, kActionBufferCharacters - 1);
	LogToInstaller(session, ActionText("classpath.properties found. ClassPath set: %s", collected.c_str()));
	return collected;
}

std::string
ProductHome(const std::string &installDir)
{
	if (installDir.empty() || installDir.back() != '/')
		return "";
	return installDir.substr(0, installDir.size() - 1);
}

std::string
ReplaceInstallDirectory(const std::string &text, const std::string &installDir)
{
	return vq_text_replace_all(text, "@F@", installDir);
}

std::string
ClassPathFile(const std::string &installDir)
{
	return installDir + "framework/etc/classpath.properties";
}

std::string
ProductClassPath(uint32_t session, const std::string &installDir, const std::string &searchString)
{
	const std::string file = ClassPathFile(installDir);

	return FileExists(file) ? ReadClassPath(session, file, searchString) : "";
}

std::string
JoinParameters(const std::vector<std::string> &items)
{
	std::string out;

	for (const std::string &item : items)
	{
		if (!out.empty())
			out += ' ';
		out += item;
	}
	return out;
}

std::string
Quoted(const std::string &value)
{
	return "\"" + value + "\"";
}
