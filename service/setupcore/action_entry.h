/*
 * action_entry.h
 *	  The frame of every action of the 64-bit installer library: it opens
 *	  this computer's facilities for the run, calls the action's body and
 *	  answers 0 whatever happened.
 */
#ifndef VQ_SETUPCORE_ACTION_ENTRY_H
#define VQ_SETUPCORE_ACTION_ENTRY_H

#include <cstdint>
#include <functional>

#include "action_runtime.h"

#define VQ_SETUP_ACTION extern "C" __attribute__((visibility("default"))) uint32_t

extern uint32_t RunSetupAction(uint32_t session, const std::function<void(ActionRun &)> &body);

/* A logger for the service waits that writes into this run's installation log. */
extern std::function<void(const std::string &)> InstallerLog(const ActionRun &run);

#endif							/* VQ_SETUPCORE_ACTION_ENTRY_H */
