/*
 * fuzz_driver.cpp
 *	  The entry of a fuzz target where libFuzzer is not available: a fixed
 *	  series of pseudo-random inputs of growing length, so that the target's
 *	  own checks run in every build.  A check that fails aborts.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

int
main(int argc, char **argv)
{
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);

	uint64_t	state = 0x9E3779B97F4A7C15u;
	std::vector<uint8_t> input;

	for (int round = 0; round < 20000; round++)
	{
		input.resize(round % 600);
		for (uint8_t &b : input)
		{
			/* xorshift64: reproducible everywhere */
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			b = static_cast<uint8_t>(state >> 24);
			/* small alphabets now and then, so that repeats occur */
			if (round % 3 == 0)
				b &= 3;
		}
		LLVMFuzzerTestOneInput(input.data(), input.size());
	}
	std::printf("20000 inputs run\n");
	return 0;
}
