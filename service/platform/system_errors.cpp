/*
 * system_errors.cpp
 *	  The texts of the system error codes of system_errors.h.
 */
#include "system_errors.h"

// Turns a system error code into a fixed English sentence with one switch, after folding the
// HRESULT form back to the plain code. Callers may therefore pass a platform call's answer or the
// value hresult_from_system_error made of it. The texts are string literals, so callers must not
// free them.
const char *
vq_system_error_text(uint32_t code)
{
	/* a system error in HRESULT form has the text of the error */
	if ((code & 0xFFFF0000u) == 0x80070000u)
		code &= 0xFFFFu;
	// 0x80070005 has become 5 here and gives the text of kErrorAccessDenied.
	switch (code)
	{
		case kErrorSuccess:
			return "The operation completed successfully.";
		case kErrorInvalidFunction:
			return "Incorrect function.";
		case kErrorFileNotFound:
			return "The system cannot find the file specified.";
		case kErrorAccessDenied:
			return "Access is denied.";
		case kErrorInsufficientBuffer:
			return "The data area passed to a system call is too small.";
		case kErrorServiceDoesNotExist:
			return "The specified service does not exist as an installed service.";
		case kErrorServiceNotActive:
			return "The service has not been started.";
		case kErrorServiceRequestTimeout:
			return "The service did not respond to the start or control request in a timely fashion.";
		case kErrorLogonFailure:
			return "The user name or password is incorrect.";
		case kErrorNoneMapped:
			return "No mapping between account names and security IDs was done.";
		case kErrorInvalidSid:
			return "The security ID structure is invalid.";
		case kNerrUserNotFound:
			return "The user name could not be found.";
		case kNerrUserExists:
			return "The account already exists.";
		case kNerrPasswordTooShort:
			return "The password does not meet the password policy requirements.";
		case kNerrInvalidComputer:
			return "This computer name is invalid.";
	}
	// Codes without a case, and HRESULTs of other facilities, get an empty string and not null, so
	// the result can be printed unchecked.
	return "";
}
