/*
 * platform_context.cpp
 *	  Choosing the backends of one action run (see platform_context.h).
 */
#include "platform_context.h"

#include <cstdlib>

#include "fake_computer.h"

std::unique_ptr<PlatformContext>
PlatformContext::open()
{
	std::unique_ptr<PlatformContext> context(new PlatformContext());
	const char *dir = getenv("VQ_PLATFORM_WORLD");

	context->processes_ = make_linux_processes();
	context->runner_ = make_linux_process_runner();
	if (dir != nullptr && dir[0] != '\0')
	{
		auto		world = FakeWorld::load(dir);

		if (!world)
			return nullptr;
		context->world_dir_ = dir;
		context->world_ = std::make_unique<FakeWorld>(std::move(*world));
		FakeWorld  *w = context->world_.get();

		context->services_ = w;
		context->clock_ = w;
		context->accounts_ = w;
		context->registry_ = w;
		context->dialogs_ = w;
		return context;
	}
	context->own_services_ = make_linux_service_control("/");
	context->own_clock_ = make_system_clock();
	context->own_accounts_ = make_linux_accounts();
	context->own_registry_ = make_linux_registry();
	context->own_dialogs_ = make_linux_dialogs();
	context->services_ = context->own_services_.get();
	context->clock_ = context->own_clock_.get();
	context->accounts_ = context->own_accounts_.get();
	context->registry_ = context->own_registry_.get();
	context->dialogs_ = context->own_dialogs_.get();
	return context;
}

PlatformContext::~PlatformContext()
{
	if (world_)
		world_->save(world_dir_);
}

RunResult
PlatformContext::run(const RunRequest &request)
{
	if (!world_)
		return runner_->run(request);
	world_->save(world_dir_);
	RunResult	result = runner_->run(request);

	/* the object stays where the references to it point; only its state is replaced */
	if (auto reloaded = FakeWorld::load(world_dir_))
		*world_ = std::move(*reloaded);
	return result;
}
