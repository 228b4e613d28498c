/*
 * action_runtime.h
 *	  What every action of the 64-bit installer library shares: reading a
 *	  property and the action's data, logging into the installation log,
 *	  testing for files, starting programs, and the product's Java class
 *	  path and launch conventions.
 *
 * Every action returns 0 on every path: failures are only logged.  Paths
 * use '/' here: the install directory of an action's data ends with '/',
 * and the relative parts appended to it are written with '/'; programs
 * carry no ".exe".  A command line is one text, split into arguments by
 * the rules of the system the actions were made for (command_line.h)
 * before the program is started.
 */
#ifndef VQ_SETUPCORE_ACTION_RUNTIME_H
#define VQ_SETUPCORE_ACTION_RUNTIME_H

#include <cstdint>
#include <string>
#include <vector>

class PlatformContext;

/* The size of the libraries' message and command-line buffers, in characters. */
constexpr size_t kActionBufferCharacters = 8192;

/* One run of an action: its session handle and this computer's facilities. */
struct ActionRun
{
	uint32_t	session = 0;
	PlatformContext *platform = nullptr;
};

/* The property's value; logs "ERROR_INSTALL_FAILURE" and gives "" when it cannot be read. */
extern std::string GetActionProperty(uint32_t session, const std::string &name);

/* The deferred action's data split at "|" into `count` fields (the last takes the rest). */
extern std::vector<std::string> ActionDataFields(const std::string &data, size_t count);

/* One line of the installation log ("Log: [1]"). */
extern void LogToInstaller(uint32_t session, const std::string &text);

/* printf-style text cut to the message buffer. */
extern std::string ActionText(const char *format, ...) __attribute__((format(printf, 1, 2)));

extern bool FileExists(const std::string &path);

/* Starts program with the parameters and waits for it; nothing for an empty program path. */
extern void RunProgram(ActionRun &run, const std::string &program, const std::string &parameters,
					   const std::string *secret_input = nullptr);

/*
 * When the program exists: logs it and the parameters (`logged_parameters`
 * in place of the real ones when given) and runs it; else logs
 * "Unable to find %s".
 */
extern void RunProgramIfPresent(ActionRun &run, const std::string &program, const std::string &parameters,
								const std::string *logged_parameters = nullptr,
								const std::string *secret_input = nullptr);

/* The class path of the product's properties file (see the Java conventions below). */
extern std::string ReadClassPath(uint32_t session, const std::string &propertiesPath, const std::string &searchString);

/* The install directory without its final '/' (empty when it does not end with one). */
extern std::string ProductHome(const std::string &installDir);

/* Every "@F@" of text replaced by the install directory. */
extern std::string ReplaceInstallDirectory(const std::string &text, const std::string &installDir);

/* The properties file of an install directory, and the class path read from it (empty when it is missing). */
extern std::string ClassPathFile(const std::string &installDir);
extern std::string ProductClassPath(uint32_t session, const std::string &installDir, const std::string &searchString);

/* Parameters joined by one blank. */
extern std::string JoinParameters(const std::vector<std::string> &items);

/* A value between double quotes. */
extern std::string Quoted(const std::string &value);

/* The Java conventions of the product. */
constexpr char kJavaProgram[] = "framework/runtime/jre/bin/java";
constexpr char kNodeAgentMainClass[] = "com.holvric.tirmano.nodeagent.impl.Main";

#endif							/* VQ_SETUPCORE_ACTION_RUNTIME_H */
