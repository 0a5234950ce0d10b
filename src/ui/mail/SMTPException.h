// The errors of the support mail: CWSocketException carries a socket error
// number (the Winsock numbering the rest of the program reports, such as
// 10060 for a time-out), CVrkSMTPException an HRESULT in the interface
// facility (the codes 512..540 below) or the Win32 facility (a socket or
// system error) together with the server's last reply.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

inline constexpr unsigned kSmtpFacilityInterface = 4;
inline constexpr unsigned kSmtpFacilityWin32 = 7;

// Socket error numbers as reported to the user.
inline constexpr int kSocketAccessDenied = 5;        // proxy refused the password
inline constexpr int kSocketBadParameter = 87;       // a malformed proxy reply or too long a name
inline constexpr int kSocketRequestRefused = 58;     // a SOCKS proxy refused the connection
inline constexpr int kSocketRequestAborted = 1225;   // an HTTP proxy refused the CONNECT
inline constexpr int kSocketInvalidArgument = 10022;
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketConnectionRefused = 10061;
inline constexpr int kSocketConnectionReset = 10054;
inline constexpr int kSocketHostNotFound = 11001;

class CWSocketException : public std::exception {
public:
    explicit CWSocketException(int error) : _error(error) {}
    int Error() const { return _error; }
    // The text for the error number; false and an empty buffer when there is none.
    bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext = nullptr) const;
    const char* what() const noexcept override { return "socket error"; }

private:
    int _error;
};

// Raises CWSocketException; 0 means the thread's current socket error (errno).
[[noreturn]] void ThrowWSocketException(int error);
// The socket error number for an errno value.
int SocketErrorFromErrno(int error);
// Our text for a socket error number; empty when there is none.
std::u16string SocketErrorText(int error);

class CVrkSMTPException : public std::exception {
public:
    CVrkSMTPException(uint32_t result, std::u16string reply) : _result(result), _reply(std::move(reply)) {}
    uint32_t Result() const { return _result; }
    unsigned Facility() const { return (_result >> 16) & 0x1FFF; }
    unsigned Code() const { return _result & 0xFFFF; }
    const std::u16string& Reply() const { return _reply; }
    // Interface facility: the code's text with "%1" replaced by the reply;
    // otherwise the socket or system text for the low 16 bits.
    bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext = nullptr) const;
    std::u16string GetErrorText() const;
    const char* what() const noexcept override { return "mail error"; }

private:
    uint32_t _result;
    std::u16string _reply;
};

// Code 0 means the thread's current socket error (errno).
[[noreturn]] void ThrowSMTPException(unsigned code, unsigned facility, const std::u16string& reply);
