/*
 * processes.h
 *	  Listing the processes of this computer, reading the image path of one
 *	  and terminating it: the facility behind the process killer.
 *
 * A process is first opened (which may fail: it is gone, or we may not
 * look at it), then asked for its image path and terminated through that
 * handle, so that everything done through one handle concerns one process
 * even when its identifier is reused in the meantime.
 *
 * Two backends.  The Linux one enumerates /proc, opens a process as a
 * pidfd, reads its image path from /proc/<pid>/exe (checking afterwards
 * that the pidfd's process is still alive, so the path read is its own)
 * and terminates it with SIGKILL, which gives it no exit code of ours.  A
 * directory's device form is its canonical path (realpath), since Linux has
 * no device names and no short names.  The fake is an in-memory table of
 * processes for tests, which records what was terminated.
 */
#ifndef VQ_PROCESSES_H
#define VQ_PROCESSES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProcessHandle
{
public:
	virtual ~ProcessHandle() = default;

	/* The full path of the process's executable; nothing when it cannot be read. */
	virtual std::optional<std::string> image_path() = 0;

	/* Ends the process; false when that failed. */
	virtual bool terminate(uint32_t exit_code) = 0;
};

class Processes
{
public:
	virtual ~Processes() = default;

	/* The identifiers of every process; nothing when the enumeration failed. */
	virtual std::optional<std::vector<uint32_t>> enumerate() = 0;

	/* Opens a process; null when it does not exist or cannot be opened. */
	virtual std::unique_ptr<ProcessHandle> open(uint32_t pid) = 0;

	/*
	 * A directory in the form image paths are reported in, without a
	 * trailing separator; nothing when the directory cannot be resolved.
	 */
	virtual std::optional<std::string> device_form(const std::string &directory) = 0;

	/* The identifier of the calling process. */
	virtual uint32_t current_process() = 0;
};

extern std::unique_ptr<Processes> make_linux_processes();

/*
 * The rule by which a process belongs to an installed product: its image
 * path lies under the installation directory's device form, that is, it
 * starts with that form followed by a separator.  A directory that is
 * empty, cannot be resolved or resolves to the root is no installation (it
 * would make every process the product's): nothing then.
 */
extern std::optional<std::string> vq_installation_form(Processes &processes, const std::string &directory);
extern bool vq_path_under_directory(std::string_view path, std::string_view directory_form);

/* A process identifier written in decimal digits alone, up to INT_MAX; 0 for any other text. */
extern uint32_t parse_process_id(std::string_view text);

/* One process of the fake's table. */
struct FakeProcess
{
	uint32_t	pid = 0;
	std::string image_path;
	bool		can_open = true;
	bool		can_read_path = true;
	bool		can_terminate = true;
	bool		terminated = false;
	uint32_t	exit_code = 0;		/* the code it was terminated with */
};

/*
 * The fake: enumerates its table in order (or fails when told to), opens
 * the processes that are not terminated, and gives every directory as its
 * device form unchanged, less a trailing separator.
 */
class FakeProcesses : public Processes
{
public:
	std::vector<FakeProcess> table;
	bool		enumeration_fails = false;
	uint32_t	self_pid = 1;

	std::optional<std::vector<uint32_t>> enumerate() override;
	std::unique_ptr<ProcessHandle> open(uint32_t pid) override;
	std::optional<std::string> device_form(const std::string &directory) override;
	uint32_t	current_process() override;

	/* The table's entry for a pid (null when there is none). */
	FakeProcess *find(uint32_t pid);
};

#endif							/* VQ_PROCESSES_H */
