/*
 * platform_context.h
 *	  The facilities of this computer that one run of an installer action
 *	  uses, chosen once: the Linux backends, or the fake computer when the
 *	  environment variable VQ_PLATFORM_WORLD names a directory (its
 *	  world.json is read when the context opens and written back when it
 *	  closes).
 *
 * Programs are always started for real, and processes are always this
 * computer's.  A program started while the fake computer is in use may
 * use it too (the account utility does): the state is written out before
 * the program starts and read back once it has ended, so neither side
 * loses the other's changes.
 */
#ifndef VQ_PLATFORM_CONTEXT_H
#define VQ_PLATFORM_CONTEXT_H

#include <memory>
#include <string>

#include "accounts.h"
#include "clock.h"
#include "dialogs.h"
#include "process_runner.h"
#include "processes.h"
#include "registry.h"
#include "service_control.h"

class FakeWorld;

class PlatformContext
{
public:
	/* Null when VQ_PLATFORM_WORLD names a directory whose world.json is not a world. */
	static std::unique_ptr<PlatformContext> open();
	~PlatformContext();
	PlatformContext(const PlatformContext &) = delete;
	PlatformContext &operator=(const PlatformContext &) = delete;

	ServiceControl &services() { return *services_; }
	Clock	   &clock() { return *clock_; }
	Accounts   &accounts() { return *accounts_; }
	Registry   &registry() { return *registry_; }
	Dialogs    &dialogs() { return *dialogs_; }
	Processes  &processes() { return *processes_; }

	/* Starts a program and waits for it, with the fake computer's state handed over around it. */
	RunResult	run(const RunRequest &request);

private:
	PlatformContext() = default;

	std::string world_dir_;
	std::unique_ptr<FakeWorld> world_;
	std::unique_ptr<ServiceControl> own_services_;
	std::unique_ptr<Clock> own_clock_;
	std::unique_ptr<Accounts> own_accounts_;
	std::unique_ptr<Registry> own_registry_;
	std::unique_ptr<Dialogs> own_dialogs_;
	std::unique_ptr<Processes> processes_;
	std::unique_ptr<ProcessRunner> runner_;
	ServiceControl *services_ = nullptr;
	Clock	   *clock_ = nullptr;
	Accounts   *accounts_ = nullptr;
	Registry   *registry_ = nullptr;
	Dialogs    *dialogs_ = nullptr;
};

#endif							/* VQ_PLATFORM_CONTEXT_H */
