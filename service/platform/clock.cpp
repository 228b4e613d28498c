/*
 * clock.cpp
 *	  The system's monotonic clock.
 */
#include "clock.h"

#include <chrono>
#include <thread>

namespace
{

class SystemClock : public Clock
{
public:
	uint64_t	now_ms() override
	{
		return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
										 std::chrono::steady_clock::now().time_since_epoch())
									 .count());
	}

	void		sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}								/* namespace */

std::unique_ptr<Clock>
make_system_clock()
{
	return std::make_unique<SystemClock>();
}
