/*
 * srv32_action.h
 *	  What every action of the 32-bit installer library shares: reading and
 *	  setting properties, log lines ("Log: [1])"), Error-table messages,
 *	  texts cut to their buffers, and the frame that opens this computer's
 *	  facilities for one run.
 *
 * Results are 0 (success, also for most checks that fail: the outcome is
 * in properties and messages), 1 (the action could not do its work) and
 * 1602 (user exit, which stops an upgrade).
 */
#ifndef VQ_SETUPSRV32_ACTION_H
#define VQ_SETUPSRV32_ACTION_H

#include <cstdint>
#include <functional>
#include <string>

#include "installer_session.h"

class PlatformContext;

#define VQ_SRV32_ACTION extern "C" __attribute__((visibility("default"))) uint32_t

constexpr uint32_t kActionUserExit = 1602;

/* The log-line buffers, in characters. */
constexpr size_t kLogCharacters = 260;
constexpr size_t kRunnerLogCharacters = 1300;
constexpr size_t kPatchLogCharacters = 2600;

struct Srv32Run
{
	uint32_t	handle = 0;
	PlatformContext *platform = nullptr;
};

extern uint32_t RunSrv32Action(uint32_t handle, const std::function<uint32_t(Srv32Run &)> &body);

/* The property's value ("" when unset); logs "ERROR_INSTALL_FAILURE" when it cannot be read. */
extern std::string GetInstallerProperty(uint32_t handle, const std::string &name);
extern void SetInstallerProperty(uint32_t handle, const std::string &name, const std::string &value);
extern void WriteActionLog(uint32_t handle, const std::string &text);

/* Sends message `number` of the package's Error table with [2] as a warning or an error. */
extern void SendInstallerMessage(uint32_t handle, uint32_t kind, int number, const std::string &argument);

/* printf-style text cut to a buffer of `characters` (terminator included). */
extern std::string LogText(size_t characters, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* A logger for the service waits into this run's installation log. */
extern std::function<void(const std::string &)> Srv32Log(uint32_t handle);

#endif							/* VQ_SETUPSRV32_ACTION_H */
