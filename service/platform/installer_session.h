/*
 * installer_session.h
 *	  The installer's session as its custom actions see it: properties to
 *	  read and set, and records sent as messages (log lines, warnings,
 *	  errors), reached through the session handle an action is called with.
 *
 * Whoever runs actions (the installer; here the `msiaction` harness)
 * makes a session, registers it for a handle, and calls the action with
 * that handle; the action asks for the session by the handle.  Property
 * reads follow the installer's contract: the caller passes a buffer of
 * `*length` characters (terminator included); when the value does not
 * fit, the answer is kErrorMoreData with the value's length in `*length`,
 * else the value is copied and `*length` is its length.  Characters are
 * Unicode characters of UTF-8 text.
 *
 * The handle table lives in this shared library, so an action library and
 * the program that loaded it see the same sessions.
 */
#ifndef VQ_INSTALLER_SESSION_H
#define VQ_INSTALLER_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kErrorMoreData = 234;

/* The kinds of message a record is sent as, with the installer's numbers. */
constexpr uint32_t kInstallMessageError = 0x01000000;
constexpr uint32_t kInstallMessageWarning = 0x02000000;
constexpr uint32_t kInstallMessageInfo = 0x04000000;

/* A record: field 0 is the template (or unused), fields 1 ... its values. */
struct InstallerRecord
{
	std::vector<std::string> fields;

	explicit	InstallerRecord(size_t count) : fields(count + 1) {}
};

class InstallerSession
{
public:
	virtual ~InstallerSession() = default;

	virtual uint32_t get_property(const std::string &name, std::string *buffer, uint32_t *length) = 0;
	virtual uint32_t set_property(const std::string &name, const std::string &value) = 0;

	/* Sends the record as a message of the kind; the user's answer. */
	virtual int process_message(uint32_t kind, const InstallerRecord &record) = 0;
};

/* Registers the session (not owned) and gives its handle, never 0. */
extern uint32_t vq_installer_register(InstallerSession *session);
extern void vq_installer_unregister(uint32_t handle);

/* The session of a handle; null for a handle nobody registered. */
extern InstallerSession *vq_installer_session(uint32_t handle);

/*
 * Reads a property the way the actions do: first with an empty buffer,
 * then, when the installer asks for more room, with the length it gave
 * plus one.  False when the handle is unknown or either query fails.
 */
extern bool vq_installer_read_property(uint32_t handle, const std::string &name, std::string *value);

/* Sends one information record: field 0 the template, field 1 the text. */
extern void vq_installer_log(uint32_t handle, const char *record_template, const std::string &text);

#endif							/* VQ_INSTALLER_SESSION_H */
