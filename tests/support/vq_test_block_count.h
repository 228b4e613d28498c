/*
 * vq_test_block_count.h
 *	  Memory the allocation sets take from the heap, counted for tests that
 *	  bound the memory of an operation: while a counter is alive, every block
 *	  request of every set goes through it (alloc_set_block_hooks), and it
 *	  knows the live blocks, their sizes and owners, and the highest total
 *	  reached.  Blocks made before the counter existed are not counted.
 *
 * One counter at a time; destroy it before a block it handed out is freed
 * by the default hooks (both use malloc, so freeing is safe either way).
 */
#ifndef VQ_TEST_BLOCK_COUNT_H
#define VQ_TEST_BLOCK_COUNT_H

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "utils/memutils.h"

class VqBlockCounter
{
public:
	VqBlockCounter()
	{
		saved_ = alloc_set_block_hooks;
		current_ = this;
		alloc_set_block_hooks = {allocate, reallocate, release};
	}

	~VqBlockCounter()
	{
		alloc_set_block_hooks = saved_;
		current_ = nullptr;
	}

	VqBlockCounter(const VqBlockCounter &) = delete;
	VqBlockCounter &operator=(const VqBlockCounter &) = delete;

	/* Bytes of the live blocks whose header names context as their set (not its children). */
	Size owned_by(MemoryContext context) const
	{
		Size		total = 0;

		for (const auto &[block, size] : live_)
			if (*static_cast<MemoryContext *>(block) == context)
				total += size;
		return total;
	}

	/* The highest total of live counted blocks so far, and a new start for it. */
	Size peak() const { return peak_; }
	void reset_peak() { peak_ = total_; }

private:
	void		note(void *block, Size size)
	{
		live_[block] = size;
		total_ += size;
		if (total_ > peak_)
			peak_ = total_;
	}

	void		forget(void *block)
	{
		auto		it = live_.find(block);

		if (it != live_.end())
		{
			total_ -= it->second;
			live_.erase(it);
		}
	}

	static void *allocate(Size size)
	{
		void	   *block = malloc(size);

		if (block != nullptr)
			current_->note(block, size);
		return block;
	}

	static void *reallocate(void *block, Size size)
	{
		/* Taken out first: the old address is only a number once realloc has run. */
		const uintptr_t old_address = reinterpret_cast<uintptr_t>(block);
		auto		it = current_->live_.find(block);
		const bool	counted = it != current_->live_.end();
		const Size	old_size = counted ? it->second : 0;

		if (counted)
			current_->forget(block);

		void	   *moved = realloc(block, size);

		if (counted)
			current_->note(moved != nullptr ? moved : reinterpret_cast<void *>(old_address),
						   moved != nullptr ? size : old_size);
		return moved;
	}

	static void release(void *block)
	{
		current_->forget(block);
		free(block);
	}

	static inline VqBlockCounter *current_ = nullptr;
	AllocSetBlockHooks saved_ {};
	std::unordered_map<void *, Size> live_;
	Size		total_ = 0;
	Size		peak_ = 0;
};

#endif							/* VQ_TEST_BLOCK_COUNT_H */
