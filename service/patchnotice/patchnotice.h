/*
 * patchnotice.h
 *	  The patch-notice launcher: starts the Java tool "patchNoticeApp.jar"
 *	  that lies beside the launcher, with the Java runtime the product
 *	  installs two directory levels above it, and waits for it to end.
 *
 * Only the bundled runtime is ever started: when it is missing the launch
 * fails, rather than running whatever "java" a search path finds.
 */
#ifndef VQ_PATCHNOTICE_H
#define VQ_PATCHNOTICE_H

#include <cstdio>
#include <string>
#include <vector>

#include "process_runner.h"

/* Where everything is found, and what is started. */
struct PatchNoticeLaunch
{
	std::string launcher_directory;
	std::string base_directory;
	std::string java_path;
	RunRequest	request;
	std::string command_line;	/* the start written out, for the failure message */
};

/* The launch for a launcher at launcher_path (absolute) given args. */
extern PatchNoticeLaunch patchnotice_prepare(const std::string &launcher_path,
											 const std::vector<std::string> &args);

/* Runs the launch; reports a failed start on out.  Returns the exit status. */
extern int	patchnotice_launch(const PatchNoticeLaunch &launch, ProcessRunner &runner, FILE *out);

#endif							/* VQ_PATCHNOTICE_H */
